// Numbered videos for the onboard card: frame i shows i in large digits and as a bar code along
// its lower half, so that a test (or a benchmark) reads back which frame is on screen from the
// picture alone, at any size the picture is drawn.
//
// The frames are drawn here at 320 × 180 and handed raw to Debian's ffmpeg, which scales them to
// the asked size (nearest neighbour, so the code's cells stay sharp), adds moving grain when asked
// (a picture a decoder has to work for, like a real onboard camera's) and encodes H.264 with a
// fixed keyframe interval into an MP4, with a silent-ish tone track when asked.
//
// The code: 19 cells across, white, 16 bits of the number (highest first), an even-parity bit,
// black; read by averaging a patch in the middle of each cell against the two end cells.
#pragma once

#include <QImage>
#include <QString>

namespace zavora::videofixture {

struct Spec {
    int width = 320;
    int height = 180;
    int fps = 30;
    int frames = 90;
    int gop = 30;         // frames between keyframes
    bool audio = false;   // an AAC tone track as long as the video
    bool grain = false;   // moving grain over the picture
    int maxMbits = 0;     // the encoder's highest bit rate, megabits a second (0: no bound)
    int rotation = 0;     // the stored "rotate" tag, as phones store portrait videos; ffmpeg
                          // shows the frames turned this many degrees counter-clockwise
    double startSeconds = 0;  // the time of the first frame on the file's clock (some cameras
                              // start it past 0)
};

// The ffmpeg program, or an empty text when it is not installed.
QString ffmpeg();
// Writes the video to `path`; false (and the reason in `error`) when it could not.
bool write(const QString& path, const Spec& spec, QString* error = nullptr);
// The picture of frame `n` as drawn before encoding (320 × 180).
QImage frame(int n);
// The number a frame carries, or −1 when the picture holds no readable code.
int number(const QImage& picture);

}  // namespace zavora::videofixture
