// The paused pictures the live backend decodes itself, on numbered videos made at test time (with
// B-frames, a keyframe every second): the frame asked for is the frame made, steps forward and
// back across a keyframe, a step forward decodes on and a step back reuses a frame decoded on the
// way instead of starting from the keyframe, a seek gives the decoder no more than the frames
// beside the one asked for, reading ahead after a step forward, a cursor dragged backwards decodes
// the few frames before each move's own rather than each interval whole, only a step to the next
// frame seeks without draining, a picture made in one pass matches Qt's own, the reader's newest
// request wins, and a file whose frames cannot be decoded is refused by the decoder, the live
// player and the card, in the card's own words.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "Board.h"
#include "NumberedVideo.h"
#include "ZavoraUI/analysis/onboard/OnboardPanels.h"
#include "ZavoraUI/analysis/onboard/OnboardRules.h"
#include "ZavoraUI/analysis/onboard/StillDecoder.h"

using namespace zavora;
using namespace zavora::test;

namespace {

constexpr int stillFps = numberedFps;
constexpr int stillFrames = numberedFrames;

const QString& stillVideo() { return numberedVideo(); }

qint64 usOf(double seconds) { return qint64(std::llround(seconds * 1e6)); }

int numberOf(const StillFrame& f) {
    QVideoFrame frame = f.frame;
    return videofixture::number(frame.toImage());
}

// The fixture with every byte of its media data zeroed: the file's header still describes an
// H.264 video, but no frame can be decoded from it.
QString undecodable(const QString& folder) {
    QFile in(stillVideo());
    if (!in.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = in.readAll();
    const qsizetype at = bytes.indexOf("mdat");
    if (at < 4) return {};
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData() + at - 4);
    const qsizetype size = qsizetype(b[0]) << 24 | qsizetype(b[1]) << 16 | qsizetype(b[2]) << 8 | b[3];
    if (size < 8 || at - 4 + size > bytes.size()) return {};
    std::fill(bytes.begin() + at + 4, bytes.begin() + at - 4 + size, '\0');
    const QString path = folder + QStringLiteral("/quebrado.mp4");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return {};
    return path;
}

TEST(StillDecoder, TheFrameAskedForIsTheFrameMade) {
    std::unique_ptr<StillDecoder> d = StillDecoder::open(stillVideo());
    ASSERT_TRUE(d);
    // Within a keyframe interval, across intervals, backwards, the exact start of a frame, just
    // before the next one, the last frame, past the end and before the start.
    const struct {
        double seconds;
        int frame;
    } cases[] = {{0.0, 0},   {0.5, 15},   {0.52, 15},          {1.0, 30},    {31.0 / 30, 31},
                 {1.0 + 2.0 / 30 - 0.001, 31}, {2.75, 82}, {0.1, 3}, {3.98, 119}, {3.5, 105},
                 {12.0, 119}, {1.2, 36},   {-1.0, 0},           {59.0 / 30, 59}, {2.0, 60}};
    for (const auto& c : cases) {
        const std::optional<StillFrame> f = d->frameAt(usOf(c.seconds));
        ASSERT_TRUE(f) << c.seconds;
        EXPECT_EQ(numberOf(*f), c.frame) << "at " << c.seconds;
        EXPECT_NEAR(double(f->startUs), c.frame * 1e6 / stillFps, 1) << "at " << c.seconds;
        EXPECT_EQ(f->frame.startTime(), f->startUs);
        EXPECT_NEAR(double(f->endUs - f->startUs), 1e6 / stillFps, 1);
        EXPECT_EQ(f->frame.size(), QSize(320, 180));
    }
}

TEST(StillDecoder, StepsForwardAndBackAcrossAKeyframe) {
    std::unique_ptr<StillDecoder> d = StillDecoder::open(stillVideo());
    ASSERT_TRUE(d);
    int at = 27;
    for (int step : {+1, +1, +1, +1, -1, -1, -1, -1, -1, +1}) {
        at += step;
        const std::optional<StillFrame> f = d->frameAt(usOf(at / double(stillFps)));
        ASSERT_TRUE(f) << at;
        EXPECT_EQ(numberOf(*f), at);
    }
}

TEST(StillDecoder, StepsDecodeOnOrReuseInsteadOfStartingFromTheKeyframe) {
    std::unique_ptr<StillDecoder> d = StillDecoder::open(stillVideo());
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->frameAt(usOf(45.0 / stillFps)));
    // The seek decoded the frame after 45 too, so the first step costs nothing more; the one step
    // past it decodes again from the keyframe (frame 30: 16 frames or more), and every step after
    // it decodes on.
    int fromTheKeyframe = 0;
    for (int k = 46; k <= 58; ++k) {
        const qint64 before = d->framesDecoded();
        const std::optional<StillFrame> f = d->frameAt(usOf(k / double(stillFps)));
        ASSERT_TRUE(f);
        EXPECT_EQ(numberOf(*f), k);
        if (d->framesDecoded() - before > 2) {
            ++fromTheKeyframe;
            EXPECT_GE(k, 47) << "the seek's own frames ran out at " << k;
        }
    }
    EXPECT_LE(fromTheKeyframe, 1);
    // The frame on hand, and steps back to frames decoded on the way, cost nothing.
    const qint64 before = d->framesDecoded();
    for (double k : {50.5, 49.0, 48.0, 47.0}) {
        const std::optional<StillFrame> f = d->frameAt(usOf(k / stillFps));
        ASSERT_TRUE(f);
        EXPECT_EQ(numberOf(*f), int(k));
    }
    EXPECT_EQ(d->framesDecoded(), before);
}

TEST(StillDecoder, ASeekGivesTheDecoderNoMoreThanAFewFramesPastTheOneAskedFor) {
    std::unique_ptr<StillDecoder> d = StillDecoder::open(stillVideo());
    ASSERT_TRUE(d);
    // Frame 75 lies in the interval that starts at frame 60. A decoder that holds each frame back
    // until it has 15 more would be given 30 packets or more; the frames up to 76 and those their
    // B-frames refer to take about 18.
    const qint64 given = d->packetsGiven();
    const std::optional<StillFrame> f = d->frameAt(usOf(75.0 / stillFps));
    ASSERT_TRUE(f);
    EXPECT_EQ(numberOf(*f), 75);
    EXPECT_LE(d->packetsGiven() - given, 21);
    // The frames beside it serve a step forward and a step back without a packet more.
    const qint64 then = d->packetsGiven();
    for (int k : {76, 75, 74}) {
        const std::optional<StillFrame> g = d->frameAt(usOf(k / double(stillFps)));
        ASSERT_TRUE(g);
        EXPECT_EQ(numberOf(*g), k);
    }
    EXPECT_EQ(d->packetsGiven(), then);
}

// The frames of the video in the order its packets come (decoding order), by number.
std::vector<int> decodingOrder(const QString& path) {
    std::vector<int> order;
    AVFormatContext* format = nullptr;
    const QByteArray name = path.toLocal8Bit();
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0) return order;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVPacket* packet = av_packet_alloc();
        while (stream >= 0 && packet && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && packet->pts != AV_NOPTS_VALUE)
                order.push_back(int(std::lround(
                    double(packet->pts) * av_q2d(format->streams[stream]->time_base) * stillFps)));
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return order;
}

TEST(StillDecoder, ASeekGivesTheDecoderThePacketsUpToTheFrameAskedForAndTheOneAfterIt) {
    // Sought from another interval, frame k is decoded from the keyframe (frame 60) on: the
    // decoder is given the packets up to whichever of frame k's and frame k + 1's comes last in
    // decoding order, and not one after (the packets after them hold frames neither refers to).
    const std::vector<int> order = decodingOrder(stillVideo());
    const auto place = [&](int frame) {
        return int(std::find(order.begin(), order.end(), frame) - order.begin());
    };
    ASSERT_LT(place(89), int(order.size()));
    int fewer = 0;  // frames whose packets come before the next frame's in decoding order
    for (int k = 60; k <= 88; ++k) {
        std::unique_ptr<StillDecoder> d = StillDecoder::open(stillVideo());
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->frameAt(usOf(5.0 / stillFps)));
        const qint64 given = d->packetsGiven();
        const std::optional<StillFrame> f = d->frameAt(usOf(k / double(stillFps)));
        ASSERT_TRUE(f) << k;
        EXPECT_EQ(numberOf(*f), k);
        const int last = std::max(place(k), place(k + 1));
        EXPECT_EQ(d->packetsGiven() - given, last - place(60) + 1) << "frame " << k;
        if (place(k) > place(k + 1)) ++fewer;
    }
    EXPECT_GT(fewer, 0) << "the video has no B-frames";
}

TEST(StillDecoder, ANewerTimeAheadInTheIntervalGoesOnFromADecodingGivenUp) {
    // A decoding for one time is given up between two packets (a newer request came, a cursor
    // dragged on): a time ahead of it in the same interval goes on from the packets already
    // given, none given twice; a time it may have left frames out for, or one in another
    // interval, is decoded afresh. Either way the frame is the one asked for.
    const std::vector<int> order = decodingOrder(stillVideo());
    const auto place = [&](int frame) {
        return int(std::find(order.begin(), order.end(), frame) - order.begin());
    };
    const auto packetsFor = [&](int frame) {  // sought from another interval
        return std::max(place(frame), place(frame + 1)) - place(60) + 1;
    };
    const struct {
        int first;   // the frame the decoding given up was for
        int packets; // packets it was given before
        int second;  // the frame asked for then
        bool goesOn;
    } cases[] = {
        {65, 4, 75, true},  {85, 12, 86, true}, {62, 3, 85, true},
        {80, 22, 84, true},  // frames already out of the decoder
        {75, 6, 64, false},  // behind: B-frames before 74 were left out
        {65, 4, 95, false},  // the next interval
    };
    for (const auto& c : cases) {
        std::unique_ptr<StillDecoder> d = StillDecoder::open(stillVideo());
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->frameAt(usOf(5.0 / stillFps)));
        const qint64 start = d->packetsGiven();
        EXPECT_FALSE(d->frameAt(usOf(c.first / double(stillFps)),
                                [&] { return d->packetsGiven() - start >= c.packets; }))
            << c.first;
        ASSERT_EQ(d->packetsGiven() - start, c.packets) << c.first;
        const std::optional<StillFrame> f = d->frameAt(usOf(c.second / double(stillFps)));
        ASSERT_TRUE(f) << c.first << " → " << c.second;
        EXPECT_EQ(numberOf(*f), c.second) << c.first << " → " << c.second;
        if (c.goesOn)
            EXPECT_EQ(d->packetsGiven() - start, packetsFor(c.second))
                << c.first << " → " << c.second;
    }
}

TEST(StillDecoder, AfterAStepForwardItReadsAheadSoEveryNextStepCostsAFrame) {
    std::unique_ptr<StillDecoder> d = StillDecoder::open(stillVideo());
    ASSERT_TRUE(d);
    // After a seek, reading ahead does nothing: a click is not a step.
    ASSERT_TRUE(d->frameAt(usOf(45.0 / stillFps)));
    qint64 given = d->packetsGiven();
    d->readAhead();
    EXPECT_EQ(d->packetsGiven(), given);
    // A step forward takes the frame the seek decoded after 45; reading ahead then decodes from
    // the keyframe (frame 30) on, and each step after it costs a frame or two.
    ASSERT_TRUE(d->frameAt(usOf(46.0 / stillFps)));
    given = d->packetsGiven();
    d->readAhead();
    EXPECT_GE(d->packetsGiven() - given, 16);
    for (int k = 47; k <= 53; ++k) {
        const qint64 before = d->framesDecoded();
        const std::optional<StillFrame> f = d->frameAt(usOf(k / double(stillFps)));
        ASSERT_TRUE(f);
        EXPECT_EQ(numberOf(*f), k);
        EXPECT_LE(d->framesDecoded() - before, 2) << k;
    }
    // Given up at once, it gives the decoder nothing; a step back and forward again among the
    // frames on hand reads ahead past them, and the steps after cost a frame or two again.
    ASSERT_TRUE(d->frameAt(usOf(100.0 / stillFps)));
    ASSERT_TRUE(d->frameAt(usOf(101.0 / stillFps)));
    given = d->packetsGiven();
    d->readAhead([] { return true; });
    EXPECT_EQ(d->packetsGiven(), given);
    for (int k : {100, 101}) {
        const std::optional<StillFrame> f = d->frameAt(usOf(k / double(stillFps)));
        ASSERT_TRUE(f);
        EXPECT_EQ(numberOf(*f), k);
    }
    EXPECT_EQ(d->packetsGiven(), given);
    d->readAhead();
    EXPECT_GE(d->packetsGiven() - given, 10);
    for (int k = 102; k <= 106; ++k) {
        const qint64 before = d->framesDecoded();
        const std::optional<StillFrame> f = d->frameAt(usOf(k / double(stillFps)));
        ASSERT_TRUE(f);
        EXPECT_EQ(numberOf(*f), k);
        EXPECT_LE(d->framesDecoded() - before, 2) << k;
    }
}

// The frames a decoder decodes for frame k sought from another interval.
qint64 framesForASeek(int k) {
    std::unique_ptr<StillDecoder> d = StillDecoder::open(stillVideo());
    if (!d || !d->frameAt(usOf(5.0 / stillFps))) return -1;
    const qint64 before = d->framesDecoded();
    if (!d->frameAt(usOf(k / double(stillFps)))) return -1;
    return d->framesDecoded() - before;
}

TEST(StillDecoder, DraggedBackwardsAMoveDecodesTheFewFramesBeforeItsOwnAndNotTheWholeInterval) {
    std::unique_ptr<StillDecoder> d = StillDecoder::open(stillVideo());
    ASSERT_TRUE(d);
    // Back from 58 by three frames a move (a cursor dragged fast): a move that must decode again
    // from the keyframe (frame 30) decodes what a seek to its frame decodes and the B-frames among
    // the few frames before it (two at most), not every frame from the keyframe on; the moves
    // among those few find theirs kept.
    ASSERT_TRUE(d->frameAt(usOf(58.0 / stillFps)));
    int kept = 0;
    for (int k = 55; k >= 31; k -= 3) {
        const qint64 before = d->framesDecoded();
        const std::optional<StillFrame> f = d->frameAt(usOf(k / double(stillFps)));
        ASSERT_TRUE(f) << k;
        EXPECT_EQ(numberOf(*f), k);
        const qint64 decoded = d->framesDecoded() - before;
        if (decoded == 0) ++kept;
        EXPECT_LE(decoded, framesForASeek(k) + 2) << "at " << k;
    }
    EXPECT_GE(kept, 3);
}

TEST(StillDecoder, OnlyAStepToTheNextFrameSeeksWithoutDraining) {
    // Frame 57 leaves the decoder drained just past it. The next frame's interval starts at 60:
    // a step there decodes on without draining (the steps after it cost a frame each), while a
    // cursor dragged forward by a few frames gets its frame from the packets up to it and the
    // next frame's, as any seek does, without waiting for the decoding of 15 more.
    const std::vector<int> order = decodingOrder(stillVideo());
    const auto place = [&](int frame) {
        return int(std::find(order.begin(), order.end(), frame) - order.begin());
    };
    const struct {
        std::vector<int> before;  // the frames asked for first (the first one sought)
        int to;
        bool drains;
    } cases[] = {{{57}, 60, true}, {{58}, 61, true}, {{58, 59}, 60, false}};
    for (const auto& c : cases) {
        std::unique_ptr<StillDecoder> d = StillDecoder::open(stillVideo());
        ASSERT_TRUE(d);
        for (int k : c.before) ASSERT_TRUE(d->frameAt(usOf(k / double(stillFps))));
        const qint64 given = d->packetsGiven();
        const std::optional<StillFrame> f = d->frameAt(usOf(c.to / double(stillFps)));
        ASSERT_TRUE(f);
        EXPECT_EQ(numberOf(*f), c.to);
        const int upTo = std::max(place(c.to), place(c.to + 1)) - place(60) + 1;
        if (c.drains)
            EXPECT_EQ(d->packetsGiven() - given, upTo) << c.before.back() << " → " << c.to;
        else
            EXPECT_GE(d->packetsGiven() - given, upTo + 10) << c.before.back() << " → " << c.to;
    }
}

TEST(StillDecoder, APictureMadeInOnePassMatchesQtsOwn) {
    std::unique_ptr<StillDecoder> d = StillDecoder::open(stillVideo());
    ASSERT_TRUE(d);
    const std::optional<StillFrame> f = d->frameAt(usOf(77.0 / stillFps));
    ASSERT_TRUE(f);
    // Fitted into a box of another shape, it keeps its own.
    const QImage made = scaledPicture(f->frame, QSize(200, 200));
    ASSERT_EQ(made.size(), QSize(200, 112));
    EXPECT_EQ(made.format(), QImage::Format_RGB32);
    EXPECT_EQ(videofixture::number(made), 77);
    QVideoFrame frame = f->frame;
    const QImage qts = frame.toImage().scaled(made.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB32);
    double difference = 0;
    for (int y = 0; y < made.height(); ++y)
        for (int x = 0; x < made.width(); ++x) {
            const QRgb a = made.pixel(x, y), b = qts.pixel(x, y);
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_LT(difference / (3.0 * made.width() * made.height()), 6.0);
    // Colours come out as they went in: red (BT.601, video range) is red, not blue.
    QVideoFrameFormat redFormat(QSize(16, 16), QVideoFrameFormat::Format_YUV420P);
    redFormat.setColorSpace(QVideoFrameFormat::ColorSpace_BT601);
    redFormat.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame red(redFormat);
    ASSERT_TRUE(red.map(QVideoFrame::WriteOnly));
    const uchar values[3] = {81, 90, 240};
    for (int plane = 0; plane < 3; ++plane)
        std::memset(red.bits(plane), values[plane], std::size_t(red.bytesPerLine(plane)) * (plane ? 8 : 16));
    red.unmap();
    const QRgb redMade = scaledPicture(red, QSize(8, 8)).pixel(4, 4);
    EXPECT_GT(qRed(redMade), 230);
    EXPECT_LT(qGreen(redMade), 30);
    EXPECT_LT(qBlue(redMade), 30);
    // The frame's own size when none is asked for; frames of other layouts are left to Qt.
    EXPECT_EQ(scaledPicture(f->frame, QSize()).size(), QSize(320, 180));
    QVideoFrame rgb(QVideoFrameFormat(QSize(4, 4), QVideoFrameFormat::Format_XRGB8888));
    EXPECT_TRUE(scaledPicture(rgb, QSize(2, 2)).isNull());
}

TEST(StillReader, TheNewestRequestWins) {
    std::shared_ptr<StillDecoder> decoder = StillDecoder::open(stillVideo());
    ASSERT_TRUE(decoder);
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::vector<std::pair<quint64, std::optional<StillFrame>>> answers;
    {
        StillReader reader(decoder, [&](quint64 ticket, std::optional<StillFrame> f) {
            std::unique_lock lock(mutex);
            answers.emplace_back(ticket, std::move(f));
            changed.notify_all();
            // The first answer holds the reader until two newer requests came.
            if (ticket == 1) changed.wait(lock, [&] { return release; });
        });
        reader.request(usOf(10.0 / stillFps), 1);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return !answers.empty(); }));
        }
        reader.request(usOf(20.0 / stillFps), 2);
        reader.request(usOf(100.0 / stillFps), 3);
        {
            std::unique_lock lock(mutex);
            release = true;
            changed.notify_all();
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() >= 2; }));
        }
    }  // the reader stops: whatever it still had to answer has been answered
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].first, 1u);
    EXPECT_EQ(answers[1].first, 3u);
    ASSERT_TRUE(answers[0].second && answers[1].second);
    EXPECT_EQ(numberOf(*answers[0].second), 10);
    EXPECT_EQ(numberOf(*answers[1].second), 100);
}

TEST(StillDecoder, AFileWhoseFramesCannotBeDecodedIsRefusedInTheCardsWords) {
    QTemporaryDir dir;
    const QString broken = undecodable(dir.path());
    ASSERT_FALSE(broken.isEmpty());
    EXPECT_EQ(StillDecoder::open(broken), nullptr);

    // Linked to the session, the card says it cannot open it.
    Board b;
    b.link(broken, 3.0);
    OnboardCard* c = b.card(std::make_unique<OnboardPlayer>(std::make_unique<MediaBackend>(b.clock), b.clock));
    ASSERT_TRUE(spinFor([&] { return c->player().status() != OnboardPlayer::Status::loading; }));
    EXPECT_EQ(c->player().status(), OnboardPlayer::Status::unplayable);
    EXPECT_EQ(c->body(), OnboardRules::Body::unplayable);
    EXPECT_EQ(c->emptyBody()->message()->text(), OnboardRules::unplayable);

    // Chosen to be attached, it is refused.
    b.db().setVideo(b.entry.id(), std::nullopt);
    ASSERT_TRUE(spinFor([&] { return c->body() == OnboardRules::Body::prompt; }));
    b.chooser->answer = broken;
    c->choose();
    ASSERT_TRUE(spinFor([&] { return c->error().has_value(); }));
    EXPECT_EQ(*c->error(), QStringLiteral("O computador não conseguiu abrir quebrado.mp4 como vídeo."));
    EXPECT_EQ(b.linked(), std::nullopt);
}

}  // namespace
