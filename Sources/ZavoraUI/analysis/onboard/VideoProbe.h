// Reads what a video file holds, with FFmpeg's libavformat (the library Qt's player decodes with):
// the video stream's length, its nominal frame rate, the size of its picture as shown (pixel
// aspect and the stored rotation applied) and that rotation. Qt 6.4's player reports neither the
// rotation a phone stores for a portrait video nor the video stream's own length (it gives the
// longest stream's, often the sound's), and it reads files on the GUI thread; this reads them on
// any thread, so the card probes a dropped file without blocking the window.
//
// Only regular files are given to it (a FIFO would block the reader); none for anything that is
// not a video of positive length.
#pragma once

#include <QString>
#include <optional>

namespace zavora {

struct VideoProbe {
    double duration = 0;  // seconds of the video stream, above 0
    double fps = 30;      // nominal frames a second, above 1 (30 when the file states none)
    int width = 0;        // the picture as shown
    int height = 0;
    int rotation = 0;     // degrees clockwise the stored frames are turned when shown: 0, 90, 180, 270

    double aspect() const;
    static std::optional<VideoProbe> read(const QString& path);
    // The clockwise quarter turns that show a picture stored with display rotation `degrees`
    // (counter-clockwise, as files state it), for any angle.
    static int shownRotation(double degrees);
};

}  // namespace zavora
