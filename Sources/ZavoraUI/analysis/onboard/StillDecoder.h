// The paused pictures of the live backend, decoded by this program with FFmpeg's libavformat and
// libavcodec instead of by Qt's player. Asked for a frame while paused (a seek, the last frame of a
// cursor drag, a frame step), Qt 6.4's FFmpeg backend takes hundreds of milliseconds, often more
// than half a second, and keeps several cores busy; decoding from the keyframe before the frame
// up to the frame takes a fraction of that. Playback stays with Qt's player.
//
// `StillDecoder` does the work on the thread that calls it: it keeps the file and the decoder
// open between requests, goes on decoding from where it stopped when the frame asked for lies
// ahead in the same keyframe interval (a step forward costs one frame) and otherwise seeks to the
// keyframe before the frame (further back when the demuxer lands after it). After a seek it gives
// the decoder the packets up to those of the frame asked for and of the frame after it (which
// come in decoding order, not in the order shown; nothing after them is needed by either) and
// then drains it: the decoder works on up to 16 frames side by side and otherwise holds each frame
// back until 15 more have been given to it, which would add the decoding of those to every seek.
// A request given up between two packets leaves the decoder where it stands: a newer time ahead in
// the same interval (a cursor dragged on) goes on from the packets already given. The frame after
// serves a step forward; the next frame is then decoded again from the keyframe without draining
// (while no request waits, or for the next step), so the steps after it cost one frame each. A
// cursor dragged forward across a keyframe moves on by more than a frame, and its frame is drained
// as any other seek's. On the way it leaves out frames before the one asked for (but the one
// before it, or the last few when it goes back a little from where it stands, as a cursor dragged
// backwards does) that no other frame refers to, and it keeps the last frames it decoded (up to a
// bound on their memory), so a step back costs no decoding. The frame that holds a time is the
// last one starting at or before it (within a thousandth of a frame); past the last frame it is
// the last frame, before the first it is the first. Pictures come out as YUV 4:2:0
// video frames carrying their start and end (microseconds of video time, as Qt's player stamps
// its own), so they go on screen by the same path as the player's.
//
// `StillReader` runs a decoder on a thread of its own: the newest request wins (one waiting is
// replaced, and the frame being decoded for an older one is given up between two packets), and
// each answer is handed over on that thread.
#pragma once

#include <QImage>
#include <QString>
#include <QVideoFrame>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zavora {

struct StillFrame {
    QVideoFrame frame;  // its start and end times set
    qint64 startUs = 0;
    qint64 endUs = 0;
};

class StillDecoder {
public:
    ~StillDecoder();
    StillDecoder(const StillDecoder&) = delete;
    StillDecoder& operator=(const StillDecoder&) = delete;

    // Opens the video stream of the regular file at `path` and decodes its first frame; none when
    // there is no video stream, no decoder for it, or no frame comes out.
    static std::unique_ptr<StillDecoder> open(const QString& path);

    // The frame holding video time `us`. None when the file gives no frame, or when `given up`
    // said yes between two packets (a newer request came; the decoder stays usable).
    std::optional<StillFrame> frameAt(qint64 us, const std::function<bool()>& givenUp = {});

    // After a step forward that left the decoder drained, decodes the next frame from the
    // keyframe without draining (unless `given up` says yes), so that the steps after it cost one
    // frame each; does nothing after any other request. The reader calls it while no request
    // waits.
    void readAhead(const std::function<bool()>& givenUp = {});

    // Where the stream's clock starts (a file may start it past 0): the time of its first frame.
    qint64 firstUs() const { return m_firstUs; }

    // How many frames the decoder gave since it was opened (what a request cost).
    qint64 framesDecoded() const { return m_decoded; }
    // How many packets of the video the decoder was given since it was opened.
    qint64 packetsGiven() const { return m_given; }

private:
    StillDecoder() = default;
    std::optional<StillFrame> find(qint64 us, const std::function<bool()>& givenUp);
    enum class Next { frame, end, givenUp };
    // The decoder's next frame into m_out.
    Next next(const std::function<bool()>& givenUp);
    bool seekBefore(qint64 us);
    // Drains the decoder once the packets of the frame holding `wantUs` and of the frame after it
    // are given (at once when they are), or at the latest past the frame after it.
    void aim(qint64 wantUs);
    // Notes a packet given since the last seek.
    void noteGiven(const AVPacket* packet);
    // Whether the decoder, aimed at a time, has been given the packets of its frame and of the
    // frame after it (and not drained yet).
    bool givenEnough();
    void drainNow();
    qint64 startOf(const AVFrame* f) const;
    qint64 endOf(const AVFrame* f, qint64 startUs) const;
    // Whether no keyframe lies between the two times (by the demuxer's index).
    bool sameInterval(qint64 aUs, qint64 bUs) const;
    // Keeps `f` (a reference to its picture) among the frames a step back may ask for again.
    void keep(const AVFrame* f);
    const AVFrame* kept(qint64 wantUs) const;
    // `f` as the answer (kept as the last one).
    std::optional<StillFrame> answer(const AVFrame* f);

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_out = nullptr;    // what the decoder gives
    AVFrame* m_held = nullptr;   // the last frame starting at or before the time asked for
    AVFrame* m_ahead = nullptr;  // a frame the decoder gave past the last answer
    bool m_hasAhead = false;
    SwsContext* m_sws = nullptr;
    int m_stream = -1;
    qint64 m_frameUs = 33'333;       // one frame at the nominal rate
    qint64 m_firstUs = 0;            // the stream's start
    std::optional<qint64> m_pos;     // the start of the decoder's last frame since the last seek
    bool m_draining = false;         // the demuxer reached the end
    qint64 m_skipBeforeUs = 0;       // frames ending before this need not be decoded
    // After a seek: the decoder is drained once every frame up to this time has been given to it.
    std::optional<qint64> m_drainAfterUs;
    // The time the decoder is aimed at: it is drained as soon as the packets of its frame and of
    // the frame after it have both been given (packets later in decoding order hold nothing
    // either needs).
    std::optional<qint64> m_drainWantUs;
    std::vector<std::pair<qint64, qint64>> m_givenSpans;  // the frames given since the last seek
    std::optional<qint64> m_soughtUs;  // the time of the last seek
    bool m_drainedEarly = false;     // drained so, not at the end of the file
    bool m_readAhead = false;        // the last request stepped forward and left the decoder drained
    std::deque<AVFrame*> m_kept;     // the frames decoded last, oldest first
    qint64 m_decoded = 0;
    qint64 m_given = 0;
    std::optional<StillFrame> m_last;  // the last answer
};

// A picture of an 8-bit YUV video frame (4:2:0 planar or NV12, 4:2:2 planar) made to fit `size`
// (the frame's own when empty) in one pass with libswscale, in the painter's fast format; null for
// any other frame, which QVideoFrame::toImage then makes. Qt 6.4 turns a whole 1080p frame into an
// image on the processor before it can be scaled down, several times the work.
QImage scaledPicture(const QVideoFrame& frame, QSize size);

class StillReader {
public:
    // Called on the reader's thread with the request's ticket and the frame (none when the file
    // gave none).
    using Deliver = std::function<void(quint64 ticket, std::optional<StillFrame> frame)>;

    StillReader(std::shared_ptr<StillDecoder> decoder, Deliver deliver);
    ~StillReader();

    void request(qint64 us, quint64 ticket);

private:
    void run();

    std::shared_ptr<StillDecoder> m_decoder;
    Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_has = false;
    qint64 m_us = 0;
    quint64 m_ticket = 0;
    std::atomic<quint64> m_newest{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace zavora
