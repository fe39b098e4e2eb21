// Reading a video file's properties with libavformat (see VideoProbe.h).
#include "ZavoraUI/analysis/onboard/VideoProbe.h"

#include <cmath>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace zavora {

namespace {

// Opens a file with libavformat, picks its best video stream and derives the length, frame rate
// and shown size from what the stream states, with a fallback for a length or rate that is
// unusable. `read` works in that order and gives none as soon as a needed step fails. `Input` owns
// the format context, so each early return closes it too.
struct Input {
    AVFormatContext* context = nullptr;
    ~Input() {
        if (context) avformat_close_input(&context);
    }
};

double seconds(int64_t value, AVRational base) {
    // Scaling the "no value" marker would give a huge negative length; 0 sends the caller to its
    // next source.
    if (value == AV_NOPTS_VALUE || base.den == 0) return 0;
    return double(value) * av_q2d(base);
}

}  // namespace

double VideoProbe::aspect() const {
    return width > 0 && height > 0 ? double(width) / double(height) : 16.0 / 9.0;
}

int VideoProbe::shownRotation(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    // -90 gives quarter 1, so 90 clockwise; 90 gives -1, which the added 4 turns into 3, so 270.
    const long quarter = std::lround(-degrees / 90.0);
    return int(((quarter % 4) + 4) % 4) * 90;
}

std::optional<VideoProbe> VideoProbe::read(const QString& path) {
    Input in;
    const QByteArray name = path.toLocal8Bit();
    if (avformat_open_input(&in.context, name.constData(), nullptr, nullptr) < 0) return std::nullopt;
    if (avformat_find_stream_info(in.context, nullptr) < 0) return std::nullopt;
    const int index = av_find_best_stream(in.context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return std::nullopt;
    const AVStream* stream = in.context->streams[index];
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) return std::nullopt;  // a cover image
    const AVCodecParameters* codec = stream->codecpar;

    VideoProbe probe;
    probe.duration = seconds(stream->duration, stream->time_base);
    if (!(probe.duration > 0)) probe.duration = seconds(in.context->duration, AV_TIME_BASE_Q);
    if (!(probe.duration > 0) || !std::isfinite(probe.duration)) return std::nullopt;

    double fps = av_q2d(stream->avg_frame_rate);
    // An unstated rate of 0/0 becomes NaN, which `!(fps > 1)` catches as well.
    if (!(fps > 1) || !std::isfinite(fps)) fps = av_q2d(stream->r_frame_rate);
    probe.fps = fps > 1 && std::isfinite(fps) ? fps : 30.0;

    double width = codec->width;
    const double height = codec->height;
    const AVRational sar = codec->sample_aspect_ratio;
    // Pixels need not be square: 1440 stored columns at 4:3 are shown 1920 wide.
    if (sar.num > 0 && sar.den > 0) width *= av_q2d(sar);
    size_t size = 0;
    if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix && size >= 9 * sizeof(int32_t))
        probe.rotation = shownRotation(av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix)));
    probe.width = int(std::lround(width));
    probe.height = int(std::lround(height));
    if (probe.rotation % 180 != 0) std::swap(probe.width, probe.height);
    return probe;
}

}  // namespace zavora
