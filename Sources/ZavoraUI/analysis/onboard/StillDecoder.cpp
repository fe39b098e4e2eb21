// Paused pictures decoded with libavformat and libavcodec (see StillDecoder.h).
#include "ZavoraUI/analysis/onboard/StillDecoder.h"

#include <QVideoFrameFormat>
#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace zavora {

namespace {

// Packets the decoder may take without giving a frame before the file counts as undecodable.
constexpr int stillFruitlessPackets = 1000;
// Frames so near ahead are decoded on to rather than sought, whatever lies between.
constexpr int stillNearFrames = 4;
// After a seek, the frames decoded on either side of the one asked for, for a step forward or
// back; frames further before it are not decoded when no other frame refers to them. Each frame
// more adds to every seek (they are decoded side by side with it).
constexpr int stillStepFrames = 1;
// How far back a request counts as going back a little, and how many frames before the one asked
// for are then decoded (all of them, whether other frames refer to them or not).
constexpr qint64 stillBackALittleUs = 1'000'000;
constexpr int stillBackFrames = 4;
// What the frames kept for steps back may take (bytes of 4:2:0 pictures), and at least how many.
constexpr qint64 stillKeptBytes = 96ll << 20;
constexpr int stillKeptAtLeast = 4;
constexpr int stillDecoderThreads = 16;

QVideoFrameFormat::ColorSpace stillColorSpace(int space) {
    switch (space) {
        case AVCOL_SPC_BT709: return QVideoFrameFormat::ColorSpace_BT709;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return QVideoFrameFormat::ColorSpace_BT601;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return QVideoFrameFormat::ColorSpace_BT2020;
        default: return QVideoFrameFormat::ColorSpace_Undefined;
    }
}

}  // namespace

StillDecoder::~StillDecoder() {
    for (AVFrame*& f : m_kept) av_frame_free(&f);
    if (m_sws) sws_freeContext(m_sws);
    av_frame_free(&m_out);
    av_frame_free(&m_held);
    av_frame_free(&m_ahead);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    if (m_format) avformat_close_input(&m_format);
}

std::unique_ptr<StillDecoder> StillDecoder::open(const QString& path) {
    std::unique_ptr<StillDecoder> d(new StillDecoder);
    const QByteArray name = path.toLocal8Bit();
    if (avformat_open_input(&d->m_format, name.constData(), nullptr, nullptr) < 0) return nullptr;
    if (avformat_find_stream_info(d->m_format, nullptr) < 0) return nullptr;
    const AVCodec* codec = nullptr;
    d->m_stream = av_find_best_stream(d->m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d->m_stream < 0 || !codec) return nullptr;
    AVStream* stream = d->m_format->streams[d->m_stream];
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) return nullptr;
    for (unsigned i = 0; i < d->m_format->nb_streams; ++i)
        if (int(i) != d->m_stream) d->m_format->streams[i]->discard = AVDISCARD_ALL;

    d->m_codec = avcodec_alloc_context3(codec);
    if (!d->m_codec || avcodec_parameters_to_context(d->m_codec, stream->codecpar) < 0)
        return nullptr;
    d->m_codec->pkt_timebase = stream->time_base;
    // Frames decode side by side, each a little behind the one it refers to; with the drain after
    // a seek the decoder's delay no longer counts, and the frames from a keyframe to the one asked
    // for are best all under way at once. FFmpeg advises no more than 16.
    d->m_codec->thread_count = stillDecoderThreads;
    d->m_codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(d->m_codec, codec, nullptr) < 0) return nullptr;

    double fps = av_q2d(stream->avg_frame_rate);
    if (!(fps > 1) || !std::isfinite(fps)) fps = av_q2d(stream->r_frame_rate);
    if (!(fps > 1) || !std::isfinite(fps)) fps = 30;
    d->m_frameUs = std::max<qint64>(1, std::llround(1e6 / fps));
    if (stream->start_time != AV_NOPTS_VALUE)
        d->m_firstUs = av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q);

    d->m_packet = av_packet_alloc();
    d->m_out = av_frame_alloc();
    d->m_held = av_frame_alloc();
    d->m_ahead = av_frame_alloc();
    if (!d->m_packet || !d->m_out || !d->m_held || !d->m_ahead) return nullptr;
    if (!d->frameAt(d->m_firstUs)) return nullptr;
    return d;
}

qint64 StillDecoder::startOf(const AVFrame* f) const {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = f->pts;
    if (ts == AV_NOPTS_VALUE) return m_pos ? *m_pos + m_frameUs : m_firstUs;
    return av_rescale_q(ts, m_format->streams[m_stream]->time_base, AV_TIME_BASE_Q);
}

qint64 StillDecoder::endOf(const AVFrame* f, qint64 startUs) const {
    const qint64 lasts =
        f->pkt_duration > 0
            ? av_rescale_q(f->pkt_duration, m_format->streams[m_stream]->time_base, AV_TIME_BASE_Q)
            : 0;
    return startUs + (lasts > 0 ? lasts : m_frameUs);
}

bool StillDecoder::sameInterval(qint64 aUs, qint64 bUs) const {
    AVStream* stream = m_format->streams[m_stream];
    const int a = av_index_search_timestamp(
        stream, av_rescale_q(aUs, AV_TIME_BASE_Q, stream->time_base), AVSEEK_FLAG_BACKWARD);
    const int b = av_index_search_timestamp(
        stream, av_rescale_q(bUs, AV_TIME_BASE_Q, stream->time_base), AVSEEK_FLAG_BACKWARD);
    if (a >= 0 && b >= 0) return a == b;
    return bUs - aUs <= 1'000'000;  // no index: a second is a common keyframe interval
}

bool StillDecoder::seekBefore(qint64 us) {
    AVStream* stream = m_format->streams[m_stream];
    const qint64 at = std::max(us, m_firstUs);
    if (av_seek_frame(m_format, m_stream, av_rescale_q(at, AV_TIME_BASE_Q, stream->time_base),
                      AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(m_format, m_stream, av_rescale_q(at, AV_TIME_BASE_Q, stream->time_base),
                      AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    avcodec_flush_buffers(m_codec);
    m_givenSpans.clear();
    m_soughtUs = us;
    m_draining = false;
    m_drainedEarly = false;
    m_pos.reset();
    m_hasAhead = false;
    av_frame_unref(m_ahead);
    return true;
}

void StillDecoder::aim(qint64 wantUs) {
    m_drainAfterUs = std::max(wantUs, m_firstUs) + stillStepFrames * m_frameUs + m_frameUs / 2;
    m_drainWantUs = std::max(wantUs, m_firstUs);
    // Going on from a decoding given up, the packets of both frames may be given already.
    if (givenEnough()) drainNow();
}

void StillDecoder::noteGiven(const AVPacket* packet) {
    if (packet->pts == AV_NOPTS_VALUE) return;
    const AVRational base = m_format->streams[m_stream]->time_base;
    const qint64 start = av_rescale_q(packet->pts, base, AV_TIME_BASE_Q);
    const qint64 lasts =
        packet->duration > 0 ? av_rescale_q(packet->duration, base, AV_TIME_BASE_Q) : 0;
    m_givenSpans.emplace_back(start, start + (lasts > 0 ? lasts : m_frameUs));
}

bool StillDecoder::givenEnough() {
    if (!m_drainAfterUs || !m_drainWantUs || m_draining) return false;
    std::optional<qint64> wantEnd;
    for (const auto& [start, end] : m_givenSpans)
        if (start <= *m_drainWantUs && *m_drainWantUs < end) wantEnd = end;
    if (!wantEnd) return false;
    const qint64 slack = m_frameUs / 4;
    for (const auto& [start, end] : m_givenSpans)
        if (start >= *wantEnd - slack && start <= *wantEnd + slack) {
            // A drained decoder goes on giving the frames it was given: up to the end of this one.
            m_drainAfterUs = std::max(*m_drainWantUs, end - 1);
            return true;
        }
    return false;
}

void StillDecoder::drainNow() {
    m_draining = true;
    m_drainedEarly = true;
    avcodec_send_packet(m_codec, nullptr);
}

StillDecoder::Next StillDecoder::next(const std::function<bool()>& givenUp) {
    int fruitless = 0;
    for (;;) {
        const int got = avcodec_receive_frame(m_codec, m_out);
        if (got == 0) {
            ++m_decoded;
            return Next::frame;
        }
        if (got != AVERROR(EAGAIN) || m_draining) return Next::end;
        if (givenUp && givenUp()) return Next::givenUp;
        if (av_read_frame(m_format, m_packet) < 0) {
            m_draining = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream && m_drainAfterUs &&
            m_packet->dts != AV_NOPTS_VALUE &&
            av_rescale_q(m_packet->dts, m_format->streams[m_stream]->time_base, AV_TIME_BASE_Q) >
                *m_drainAfterUs) {
            // This packet and every later one hold frames that start after the time (a frame
            // starts no earlier than it is decoded): let the decoder give what it has now.
            av_packet_unref(m_packet);
            m_draining = true;
            m_drainedEarly = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream) {
            // A frame wholly before the time asked for (and not among the last few before it,
            // which a step back may ask for) is left out when no other frame refers to it.
            const AVRational base = m_format->streams[m_stream]->time_base;
            const bool early = m_packet->pts != AV_NOPTS_VALUE &&
                av_rescale_q(m_packet->pts + std::max<int64_t>(m_packet->duration, 0), base,
                             AV_TIME_BASE_Q) <= m_skipBeforeUs;
            m_codec->skip_frame = early ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            avcodec_send_packet(m_codec, m_packet);
            ++m_given;
            noteGiven(m_packet);
            if (givenEnough()) {
                // Every later packet in decoding order holds a frame that neither the frame asked
                // for nor the one after it refers to.
                av_packet_unref(m_packet);
                drainNow();
                continue;
            }
            if (++fruitless > stillFruitlessPackets) {
                av_packet_unref(m_packet);
                return Next::end;
            }
        }
        av_packet_unref(m_packet);
    }
}

void StillDecoder::keep(const AVFrame* f) {
    const qint64 start = startOf(f);
    for (const AVFrame* k : m_kept)
        if (startOf(k) == start) return;
    AVFrame* copy = av_frame_clone(f);  // shares the picture
    if (!copy) return;
    m_kept.push_back(copy);
    const qint64 bytes = std::max<qint64>(1, qint64(f->width) * f->height * 3 / 2);
    const std::size_t most = std::size_t(std::max<qint64>(stillKeptAtLeast, stillKeptBytes / bytes));
    while (m_kept.size() > most) {
        av_frame_free(&m_kept.front());
        m_kept.pop_front();
    }
}

const AVFrame* StillDecoder::kept(qint64 wantUs) const {
    for (const AVFrame* k : m_kept) {
        const qint64 start = startOf(k);
        if (start <= wantUs && wantUs < endOf(k, start)) return k;
    }
    return nullptr;
}

std::optional<StillFrame> StillDecoder::answer(const AVFrame* f) {
    const qint64 start = startOf(f);
    const qint64 end = endOf(f, start);
    QVideoFrameFormat format(QSize(f->width, f->height), QVideoFrameFormat::Format_YUV420P);
    const bool full = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P;
    format.setColorRange(full ? QVideoFrameFormat::ColorRange_Full
                              : QVideoFrameFormat::ColorRange_Video);
    format.setColorSpace(stillColorSpace(f->colorspace));
    QVideoFrame frame(format);
    if (f->width <= 0 || f->height <= 0 || !frame.map(QVideoFrame::WriteOnly)) return std::nullopt;
    const int widths[3] = {f->width, (f->width + 1) / 2, (f->width + 1) / 2};
    const int rows[3] = {f->height, (f->height + 1) / 2, (f->height + 1) / 2};
    bool ok = true;
    if (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
        for (int i = 0; i < 3; ++i)
            av_image_copy_plane(frame.bits(i), frame.bytesPerLine(i), f->data[i], f->linesize[i],
                                widths[i], rows[i]);
    } else {
        // Any other layout is turned into 4:2:0 right into the frame's planes.
        m_sws = sws_getCachedContext(m_sws, f->width, f->height, AVPixelFormat(f->format),
                                     f->width, f->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
        ok = m_sws != nullptr;
        if (ok) {
            uint8_t* planes[4] = {frame.bits(0), frame.bits(1), frame.bits(2), nullptr};
            const int strides[4] = {frame.bytesPerLine(0), frame.bytesPerLine(1),
                                    frame.bytesPerLine(2), 0};
            ok = sws_scale(m_sws, f->data, f->linesize, 0, f->height, planes, strides) > 0;
        }
    }
    frame.unmap();
    if (!ok) return std::nullopt;
    frame.setStartTime(start);
    frame.setEndTime(end);
    m_last = StillFrame{frame, start, end};
    return m_last;
}

std::optional<StillFrame> StillDecoder::frameAt(qint64 us, const std::function<bool()>& givenUp) {
    const std::optional<qint64> before = m_last ? std::optional(m_last->startUs) : std::nullopt;
    std::optional<StillFrame> f = find(us, givenUp);
    // A step forward that leaves the decoder drained, or sought but not yet decoding (a reading
    // ahead given up): more steps may follow, and the next would have to seek. A cursor dragged
    // forward moves on by more than a frame: no reading ahead is worth its decoding then.
    m_readAhead = f && before && *before < f->startUs && f->startUs - *before < 2 * m_frameUs &&
        (m_drainedEarly || !m_pos);
    return f;
}

std::optional<StillFrame> StillDecoder::find(qint64 us, const std::function<bool()>& givenUp) {
    const qint64 want = us + std::max<qint64>(1, m_frameUs / 1000);
    if (m_last && m_last->startUs <= want && want < m_last->endUs) return m_last;
    if (const AVFrame* k = kept(want)) return answer(k);
    // Going back a little (a cursor dragged backwards, steps back) decodes every frame of the
    // last few on the way, so the next requests find theirs among the frames kept. Not every
    // frame from the keyframe: a cursor dragged fast has gone further back before they are
    // decoded, and its last move's frame would wait for them all.
    const bool backALittle = m_pos && want < *m_pos && *m_pos - want <= stillBackALittleUs;
    // Frames given so far that end before this may have been left out.
    const qint64 leftOutBefore = m_skipBeforeUs;
    m_skipBeforeUs = want - (backALittle ? stillBackFrames : stillStepFrames) * m_frameUs;
    // Every frame left out lies before the ones this time needs, or behind the decoder's last.
    const bool noneLeftOut =
        m_skipBeforeUs >= leftOutBefore || (m_pos && *m_pos >= leftOutBefore);

    // Decode on from where the decoder stands when the frame lies a little ahead of it, or ahead
    // in the same keyframe interval; seek otherwise.
    const qint64 aheadStart = m_hasAhead ? startOf(m_ahead) : 0;
    // A drained decoder still gives the frames it was given: all to the end of the file, or up to
    // where it was drained after a seek.
    const bool goesOn = !m_draining || !m_drainedEarly || (m_drainAfterUs && want <= *m_drainAfterUs);
    // A decoding given up before its first frame came out (a newer request came between two
    // packets) goes on for a later time in the interval it was sought in: every packet from the
    // keyframe on was given.
    const bool underWay = !m_pos && m_soughtUs && !m_draining && *m_soughtUs <= want &&
        sameInterval(*m_soughtUs, want);
    const bool onwards = goesOn && noneLeftOut && (!m_hasAhead || aheadStart <= want) &&
        (underWay ||
         (m_pos && *m_pos <= want &&
          (want - *m_pos <= stillNearFrames * m_frameUs || sameInterval(*m_pos, want))));
    av_frame_unref(m_held);
    bool held = false;
    if (onwards && m_hasAhead) {
        av_frame_move_ref(m_held, m_ahead);
        m_hasAhead = false;
        held = true;
    }
    // Going on with no frame ahead, the decoder's last frame starts at or before the time: it is
    // the answer when no frame comes before the one after the time (or the end). It is the last
    // answer, or else among the frames kept.
    const std::optional<qint64> lastStart = onwards && !held ? m_pos : std::nullopt;
    const auto lastBefore = [&]() -> std::optional<StillFrame> {
        if (m_last && m_last->startUs == *lastStart) return m_last;
        if (const AVFrame* k = kept(*lastStart)) return answer(k);
        return std::nullopt;
    };
    // A step forward past the frames a drained decoder held decodes on without draining, so that
    // the steps after it cost one frame each; any other seek drains just past the time, and so
    // does a decoding that goes on to a time further ahead (it was aimed at an earlier one). Only
    // a step to the next frame seeks without draining: a cursor dragged forward across a keyframe
    // moves on by several frames, and its frame would wait for the decoding of 15 more.
    const bool step = m_last && m_last->startUs < want &&
        want - m_last->startUs <= stillNearFrames * m_frameUs;
    const bool nextFrame = step && want - m_last->startUs < 2 * m_frameUs;
    if (!onwards) {
        m_drainAfterUs.reset();
        m_drainWantUs.reset();
        if (!seekBefore(us)) return std::nullopt;
        if (!nextFrame) aim(want);
    } else if (!m_draining && !step) {
        aim(want);
    }

    qint64 soughtUs = us;
    for (int back = 0;;) {
        if (held && endOf(m_held, startOf(m_held)) > want) return answer(m_held);
        const Next n = next(givenUp);
        if (n == Next::givenUp) {
            // Keep the decoder's last frame for a request that goes on from here.
            if (held) {
                av_frame_move_ref(m_ahead, m_held);
                m_hasAhead = true;
            }
            return std::nullopt;
        }
        if (n == Next::end) {
            if (held) return answer(m_held);
            if (lastStart) return lastBefore();
            return std::nullopt;
        }
        const qint64 start = startOf(m_out);
        m_pos = start;
        keep(m_out);
        if (start <= want) {
            av_frame_unref(m_held);
            av_frame_move_ref(m_held, m_out);
            held = true;
            continue;
        }
        // The first frame after a seek starts after the time: the demuxer landed on a keyframe
        // past it; seek further back.
        if (!held && !onwards && back < 4 && soughtUs > m_firstUs) {
            soughtUs = us - (qint64(1'000'000) << back);
            ++back;
            if (!seekBefore(soughtUs)) return std::nullopt;
            continue;
        }
        av_frame_move_ref(m_ahead, m_out);
        m_hasAhead = true;
        if (held) return answer(m_held);
        if (lastStart) return lastBefore();
        return answer(m_ahead);  // the time lies before the first frame
    }
}

void StillDecoder::readAhead(const std::function<bool()>& givenUp) {
    if (!m_readAhead || !m_last) return;
    m_readAhead = false;
    // The first frame after the last answer that is not on hand, if it is a step or two away.
    const qint64 slack = std::max<qint64>(1, m_frameUs / 1000);
    qint64 next = m_last->endUs;
    while (const AVFrame* k = kept(next + slack)) next = endOf(k, startOf(k));
    if (next - m_last->startUs <= stillNearFrames * m_frameUs) find(next, givenUp);
}

QImage scaledPicture(const QVideoFrame& source, QSize size) {
    AVPixelFormat from = AV_PIX_FMT_NONE;
    switch (source.pixelFormat()) {
        case QVideoFrameFormat::Format_YUV420P: from = AV_PIX_FMT_YUV420P; break;
        case QVideoFrameFormat::Format_NV12: from = AV_PIX_FMT_NV12; break;
        case QVideoFrameFormat::Format_YUV422P: from = AV_PIX_FMT_YUV422P; break;
        default: return {};
    }
    const QSize full = source.size();
    if (full.isEmpty()) return {};
    const QSize to = size.isEmpty() ? full : full.scaled(size, Qt::KeepAspectRatio);
    if (to.isEmpty()) return {};
    // One context a thread (the frame worker's and the reader's), made again only when the sizes
    // or the layout change.
    struct Context {
        SwsContext* sws = nullptr;
        ~Context() { sws_freeContext(sws); }
    };
    thread_local Context context;
    context.sws = sws_getCachedContext(context.sws, full.width(), full.height(), from, to.width(),
                                       to.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                       nullptr, nullptr);
    if (!context.sws) return {};
    const QVideoFrameFormat format = source.surfaceFormat();
    const int* coefficients = sws_getCoefficients(
        format.colorSpace() == QVideoFrameFormat::ColorSpace_BT709 ? SWS_CS_ITU709
        : format.colorSpace() == QVideoFrameFormat::ColorSpace_BT2020 ? SWS_CS_BT2020
                                                                       : SWS_CS_ITU601);
    const int fullRange = format.colorRange() == QVideoFrameFormat::ColorRange_Full ? 1 : 0;
    sws_setColorspaceDetails(context.sws, coefficients, fullRange, coefficients, 1, 0, 1 << 16,
                             1 << 16);
    QVideoFrame frame = source;
    if (!frame.map(QVideoFrame::ReadOnly)) return {};
    QImage image(to, QImage::Format_RGB32);
    const uint8_t* planes[4] = {frame.bits(0), frame.bits(1), frame.bits(2), nullptr};
    const int strides[4] = {frame.bytesPerLine(0), frame.bytesPerLine(1), frame.bytesPerLine(2), 0};
    uint8_t* out[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int rows = image.isNull() ? 0 : sws_scale(context.sws, planes, strides, 0, full.height(), out, outStrides);
    frame.unmap();
    return rows > 0 ? image : QImage();
}

StillReader::StillReader(std::shared_ptr<StillDecoder> decoder, Deliver deliver)
    : m_decoder(std::move(decoder)), m_deliver(std::move(deliver)), m_thread([this] { run(); }) {}

StillReader::~StillReader() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void StillReader::request(qint64 us, quint64 ticket) {
    {
        std::lock_guard lock(m_mutex);
        m_us = us;
        m_ticket = ticket;
        m_has = true;
        m_newest = ticket;
    }
    m_wake.notify_one();
}

void StillReader::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_has; });
        if (m_stop) return;
        const qint64 us = m_us;
        const quint64 ticket = m_ticket;
        m_has = false;
        lock.unlock();
        const auto givenUp = [this, ticket] { return m_stopping.load() || m_newest.load() != ticket; };
        std::optional<StillFrame> frame = m_decoder->frameAt(us, givenUp);
        if (!givenUp()) {
            m_deliver(ticket, std::move(frame));
            m_decoder->readAhead(givenUp);
        }
        lock.lock();
    }
}

}  // namespace zavora
