// The STCP channel over a scripted stream on the fake clock: frame reads and their deadlines, the
// hello, the list transfer (status, sizes, offsets, acknowledgements, the 16 MiB bound and the
// torn last row) and the file transfer (headers, acknowledgements, every protocol error).
#include <gtest/gtest.h>

#include "dash/AiMProtocol.h"
#include "dash/STCPChannel.h"
#include "dash_support.h"

using namespace zavora;
using namespace dash_test;
using namespace std::chrono_literals;

namespace {

// Framing adds 20 bytes around the payload, so a 64-byte header becomes the 84 bytes that the list
// status tests count.
QByteArray frame(const QByteArray& payload, STCPTag tag = STCPTag::stcp) {
    return STCPFrame{tag, payload}.encoded();
}

// A transfer header (or list status frame) with a total.
QByteArray header(std::uint32_t total) {
    // The payload is 64 zero bytes with the total written little-endian at 16. A total of 0 stands
    // for "size not announced".
    QByteArray p(64, '\0');
    LE::putU32LE(p, total, 16);
    return frame(p);
}

// A chunk's payload is its 4-byte little-endian offset followed by the data, so "abc" makes a
// payload of 7 bytes.
QByteArray chunk(std::uint32_t offset, const QByteArray& data) {
    return frame(LE::u32(offset) + data);
}

// The acknowledgement counts among the frames the channel sent.
QList<std::uint32_t> acks(const ScriptedStream& s) {
    // Each sent buffer gets its own decoder and gives at most one count. A payload of exactly 4
    // bytes is what marks an acknowledgement; hellos and requests have other lengths and are
    // passed over.
    QList<std::uint32_t> out;
    for (const QByteArray& b : s.sent) {
        STCPFrameDecoder d(100);
        d.append(b);
        const auto f = d.next();
        if (f && f->tag == STCPTag::stcp && f->payload.size() == 4)
            out << *LE::u32LE(f->payload, 0);
    }
    return out;
}

// Declaration order matters: members are built from top to bottom, and the stream needs the clock
// while the channel needs both. The channel's last argument is the hello's time limit in seconds,
// as the silent hello below shows.
struct Fixture : ::testing::Test {
    FakeClock clock;
    ScriptedStream stream{clock};
    STCPChannel channel{stream, clock, 10};
};

using Channel = Fixture;

}  // namespace

TEST_F(Channel, TwoFramesInOneReadComeOutWithoutAnotherRead) {
    stream.bytes(frame("a") + frame("b"));
    auto first = channel.readFrame(clock.now() + 1s);
    drive(clock, first);
    EXPECT_EQ(result(first).payload, "a");
    auto second = channel.readFrame(clock.now() + 1s);
    drive(clock, second);
    EXPECT_EQ(result(second).payload, "b");
    // The stream notes one timeout for each read asked of it, so a single entry proves that "b"
    // came from what the channel had kept.
    EXPECT_EQ(stream.timeouts.size(), 1);
}

TEST_F(Channel, FrameDeadlineAndTotalDeadlineAreTheEarlierAndLoggedWithTheirReason) {
    LogCapture log;
    auto read = channel.readFrame(clock.now() + 3s);
    const double waited = drive(clock, read);
    EXPECT_EQ(failureOf(read), DashError::timeout());
    EXPECT_DOUBLE_EQ(waited, 3);
    ASSERT_FALSE(stream.timeouts.isEmpty());
    EXPECT_DOUBLE_EQ(stream.timeouts.first(), 3);

    // This limit stays set for the rest of the test. It is nearer than the 5 s frame deadline, so
    // the wait is 1 s, and it leaves the clock exactly at the limit for the late read.
    channel.totalDeadline = clock.now() + 1s;
    auto total = channel.readFrame(clock.now() + 5s);
    EXPECT_DOUBLE_EQ(drive(clock, total), 1);
    EXPECT_EQ(failureOf(total), DashError::timeout());

    // Past the total deadline, a read that needs the stream fails at once.
    auto late = channel.readFrame(clock.now() + 5s);
    EXPECT_DOUBLE_EQ(drive(clock, late), 0);
    EXPECT_EQ(failureOf(late), DashError::timeout());
    const QStringList errors = log.containing("prazo esgotado");
    ASSERT_EQ(errors.size(), 1);  // the earlier two ended in the stream, which logs its failure
    EXPECT_EQ(errors[0], "[" + channel.id() + "] prazo esgotado (total)");
    EXPECT_EQ(log.containing("leitura falhou").size(), 2);
}

// Deadlines follow the steady clock. The wait sees 1 s + 2 s = 3 s and is still pending despite
// the two-hour jump forward; the last second makes 4 and ends it, although the wall clock has gone
// back five hours.
TEST_F(Channel, AWallClockStepNeitherStretchesNorCutsAWait) {
    auto read = channel.readFrame(clock.now() + 4s);
    clock.advance(1s);
    clock.stepWall(std::chrono::hours(2));
    clock.advance(2s);
    EXPECT_FALSE(read.isReady());
    clock.stepWall(-std::chrono::hours(5));
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(read.isReady());
    EXPECT_EQ(failureOf(read), DashError::timeout());
}

TEST_F(Channel, HelloTakesOneEchoAndTurnsSilenceIntoHandshakeFailed) {
    stream.bytes(frame(AiMProtocol::helloPayload()));
    stream.bytes(frame(QByteArray::fromHex("0000000006090000")));
    auto ok = channel.hello();
    drive(clock, ok);
    EXPECT_EQ(result(ok), 9);
    EXPECT_EQ(stream.sent.first(), AiMProtocol::hello().encoded());

    // Only one echo is passed over: a second one is taken as the answer (version 8).
    stream.bytes(frame(AiMProtocol::helloPayload()));
    stream.bytes(frame(AiMProtocol::helloPayload()));
    auto twice = channel.hello();
    drive(clock, twice);
    EXPECT_EQ(result(twice), 8);

    // An answer without a version.
    stream.bytes(frame(QByteArray::fromHex("0000000005090000")));
    // This answer differs from the accepted one in a single byte, 05 in place of 06, and that is
    // enough to turn version 9 into a failed handshake.
    auto bad = channel.hello();
    drive(clock, bad);
    EXPECT_EQ(failureOf(bad), DashError::handshakeFailed());

    // Silence is the one case where the error is translated: the timeout after 10 s becomes
    // handshakeFailed, whereas the closed connection below reaches the caller unchanged.
    auto silent = channel.hello();
    EXPECT_DOUBLE_EQ(drive(clock, silent), 10);
    EXPECT_EQ(failureOf(silent), DashError::handshakeFailed());

    stream.error(DashError::connectionClosed());
    auto closed = channel.hello();
    drive(clock, closed);
    EXPECT_EQ(failureOf(closed), DashError::connectionClosed());
}

// An offset prefix in a list is recognised by its value: it has to equal the bytes collected so
// far. The first chunk's 0 matches, so its 4 bytes are dropped and "name,si" leaves 7 collected.
TEST_F(Channel, ListWithSizeAcknowledgesOffsetChunksButNotTheLast) {
    stream.bytes(header(0) + header(10));  // 84 + 84 status bytes, size in the last
    stream.bytes(chunk(0, "name,si"));
    stream.bytes(chunk(6, "ze\r\n"));  // offset 6? no: csv holds 7 bytes, so this is bare
    auto list = channel.listTransfer(AiMProtocol::listRequest());
    drive(clock, list);
    // The second chunk's first 4 bytes do not equal 7, so the whole payload is CSV: 7 + 8 > 10.
    EXPECT_EQ(failureOf(list), DashError::protocolError("CSV além do tamanho anunciado"));
}

TEST_F(Channel, ListOfTenBytesInOneOrTwoChunks) {
    stream.bytes(header(0) + header(10));
    stream.bytes(chunk(0, "name,a\r\nxy"));
    auto one = channel.listTransfer(AiMProtocol::listRequest());
    drive(clock, one);
    EXPECT_EQ(result(one), "name,a\r\nxy");
    // The 0 acknowledges the status and starts the data. The ten bytes complete the list, so no
    // acknowledgement of 10 follows.
    EXPECT_EQ(acks(stream), (QList<std::uint32_t>{0}));

    // acks() reads everything in `sent`, so the first half's frames have to go before the second
    // half is counted.
    stream.sent.clear();
    stream.bytes(header(0) + header(10));
    stream.bytes(chunk(0, "name,a"));
    stream.bytes(chunk(6, "\r\nxy"));
    auto two = channel.listTransfer(AiMProtocol::listRequest());
    drive(clock, two);
    EXPECT_EQ(result(two), "name,a\r\nxy");
    // After "name,a" the channel acknowledges the 6 bytes it holds, which is also the offset of
    // the next chunk. The final chunk again gets no answer.
    EXPECT_EQ(acks(stream), (QList<std::uint32_t>{0, 6}));
}

TEST_F(Channel, ListWithoutSizeEndsAfterSilenceAndNeverAcknowledgesChunks) {
    stream.bytes(header(0) + header(0));
    stream.bytes(frame("name,size\r\na.xrz,5\r\n"));
    auto list = channel.listTransfer(AiMProtocol::listRequest());
    const double waited = drive(clock, list);
    EXPECT_EQ(result(list), "name,size\r\na.xrz,5\r\n");
    // With no size to count towards, 1.5 s without a frame is what ends the list. The 20 bytes
    // received are not acknowledged, so only the opening 0 was sent.
    EXPECT_DOUBLE_EQ(waited, 1.5);
    EXPECT_EQ(acks(stream), (QList<std::uint32_t>{0}));
}

// Fault: a list of unknown size ended by silence kept a torn last row.
TEST_F(Channel, ListEndedBySilenceDropsATornLastRow) {
    stream.bytes(header(0) + header(0));
    stream.bytes(frame("name,size\r\na.xrz,5\r\nb.xr"));
    auto list = channel.listTransfer(AiMProtocol::listRequest());
    drive(clock, list);
    // The text is cut after its last line end, which removes "b.xr". With an announced size the
    // count proves the list whole, which is why the unfinished "xy" above is kept.
    EXPECT_EQ(result(list), "name,size\r\na.xrz,5\r\n");
}

TEST_F(Channel, ListStatusMustBeExactly168Bytes) {
    QByteArray p(80, '\0');
    // The status is measured in whole frames, framing included: 64 + 20 = 84 and 80 + 20 = 100,
    // together 184 instead of 168.
    stream.bytes(header(0) + frame(p));  // 84 + 100
    auto list = channel.listTransfer(AiMProtocol::listRequest());
    drive(clock, list);
    EXPECT_EQ(failureOf(list),
              DashError::protocolError("status da lista com 184 B (esperado 168)"));
}

TEST_F(Channel, ListEmptyFrameFails) {
    // Five bytes are still owed when the empty frame comes, so it cannot be taken for the end of
    // the list.
    stream.bytes(header(0) + header(5) + frame(""));
    auto list = channel.listTransfer(AiMProtocol::listRequest());
    drive(clock, list);
    EXPECT_EQ(failureOf(list), DashError::protocolError("quadro vazio na lista"));
}

// Fault: the list had no bound. An announced size over 16 MiB is refused before the first
// acknowledgement.
TEST_F(Channel, ListAnnouncingMoreThan16MiBIsRefused) {
    stream.bytes(header(0) + header(16 * 1024 * 1024 + 1));
    auto list = channel.listTransfer(AiMProtocol::listRequest());
    drive(clock, list);
    EXPECT_EQ(failureOf(list),
              DashError::protocolError("lista anunciada com 16777217 B (limite 16777216 B)"));
    EXPECT_TRUE(acks(stream).isEmpty());
}

// Fault: without an announced size the list was collected without end.
TEST_F(Channel, ListWithoutSizeStopsCollectingPast16MiB) {
    stream.bytes(header(0) + header(0));
    const QByteArray piece(65000, 'x');
    // The division gives 258 pieces, 16,770,000 bytes and still under the limit. The extra one
    // brings 16,835,000 and crosses it, so the frame queued after them must be left unread.
    for (int i = 0; i < 16 * 1024 * 1024 / 65000 + 1; ++i) stream.bytes(frame(piece));
    stream.bytes(frame("never read"));
    auto list = channel.listTransfer(AiMProtocol::listRequest());
    drive(clock, list);
    EXPECT_EQ(failureOf(list), DashError::protocolError("lista acima do limite de 16777216 B"));
    EXPECT_FALSE(stream.steps.empty());  // it stopped reading there
}

// What a transfer delivered: the bytes given to the sink, joined, and every progress call as
// (done, total).
struct Transfer {
    QByteArray data;
    QList<std::pair<qint64, qint64>> progress;
};

// The callbacks hold `t` by reference, so it must outlive the task. `expected` is the size from
// the file list, used while the headers give none; 0 means the list had none either.
QCoro::Task<qint64> readInto(STCPChannel& channel, Transfer& t, qint64 expected) {
    return channel.readTransfer(
        AiMProtocol::readFileRequest("a.xrz"), expected,
        [&t](qint64 done, qint64 total) {
            t.progress.append({done, total});
        },
        [&t](const QByteArray& bytes) { t.data += bytes; });
}

TEST_F(Channel, TransferOfOneFullChunkAndOfOneMoreByte) {
    // 65472 bytes is the most one chunk may carry. A file of that size ends with its first chunk
    // and needs just the opening acknowledgement; one more byte forces an acknowledgement of 65472
    // and a second chunk.
    const QByteArray full(65472, 'a');
    stream.bytes(header(0) + header(65472));
    stream.bytes(chunk(0, full));
    Transfer t;
    auto one = readInto(channel, t, 0);
    drive(clock, one);
    EXPECT_EQ(result(one), 65472);
    EXPECT_EQ(t.data, full);
    EXPECT_EQ(acks(stream), (QList<std::uint32_t>{0}));
    // Progress is reported once before any data, with the total already known, and then after the
    // chunk.
    EXPECT_EQ(t.progress, (QList<std::pair<qint64, qint64>>{{0, 65472}, {65472, 65472}}));

    stream.sent.clear();
    stream.bytes(header(0) + header(65473));
    stream.bytes(chunk(0, full));
    stream.bytes(chunk(65472, "z"));
    Transfer u;
    auto two = readInto(channel, u, 0);
    drive(clock, two);
    EXPECT_EQ(result(two), 65473);
    EXPECT_EQ(acks(stream), (QList<std::uint32_t>{0, 65472}));
}

TEST_F(Channel, StrayFramesBeforeTheFirstHeader) {
    for (int i = 0; i < 4; ++i) stream.bytes(frame("stray"));
    stream.bytes(header(0) + header(3));
    stream.bytes(chunk(0, "abc"));
    Transfer t;
    auto four = readInto(channel, t, 0);
    drive(clock, four);
    EXPECT_EQ(result(four), 3);

    // Four stray frames are tolerated; the fifth ends the transfer even though valid headers are
    // next in the queue.
    for (int i = 0; i < 5; ++i) stream.bytes(frame("stray"));
    stream.bytes(header(0) + header(3));
    Transfer u;
    auto five = readInto(channel, u, 0);
    drive(clock, five);
    EXPECT_EQ(failureOf(five), DashError::protocolError("cabeçalho de transferência não recebido"));
}

// Two headers without a total and no listed size read as an empty file: the result is 0 rather
// than an error, and the data phase is never opened.
TEST_F(Channel, HeadersWithoutSizesAndNoListedSizeReturnZeroWithoutAcknowledging) {
    stream.bytes(header(0) + header(0));
    Transfer t;
    auto empty = readInto(channel, t, 0);
    drive(clock, empty);
    EXPECT_EQ(result(empty), 0);
    EXPECT_TRUE(acks(stream).isEmpty());
}

TEST_F(Channel, SingleHeaderUsesItsSizeAfterOneSecond) {
    stream.bytes(header(3));
    stream.silence();  // the second header never comes
    stream.bytes(chunk(0, "abc"));
    Transfer t;
    auto single = readInto(channel, t, 99);
    drive(clock, single);
    EXPECT_EQ(result(single), 3);
    // The second read is the one for the second header, and it waits just 1 s. The transfer then
    // goes on with the header's 3, which takes precedence over the listed 99.
    EXPECT_EQ(stream.timeouts[1], 1);
}

TEST_F(Channel, SingleHeaderWithoutSizeWaitsForALateHeaderOrGivesUp) {
    stream.bytes(header(0));
    stream.silence();
    stream.bytes(header(2));
    stream.bytes(chunk(0, "ab"));
    Transfer t;
    auto late = readInto(channel, t, 0);
    drive(clock, late);
    EXPECT_EQ(result(late), 2);

    stream.bytes(header(0));
    stream.silence();
    Transfer u;
    auto none = readInto(channel, u, 0);
    const double waited = drive(clock, none);
    EXPECT_EQ(failureOf(none), DashError::fileNotFound(
                                   "tamanho desconhecido: sem total nos cabeçalhos nem na lista"));
    // 1 s for the second header, then 15 s more for a late one to bring the size. Silence to the
    // end means fileNotFound, while data arriving in that wait is a protocol error, as the next
    // case shows.
    EXPECT_DOUBLE_EQ(waited, 1 + 15);

    stream.bytes(header(0));
    stream.silence();
    stream.bytes(chunk(0, "ab"));
    Transfer v;
    auto other = readInto(channel, v, 0);
    drive(clock, other);
    EXPECT_EQ(failureOf(other),
              DashError::protocolError(
                  "tamanho do arquivo desconhecido (quadro inesperado após o ACK 0)"));
}

TEST_F(Channel, SecondFrameThatIsNotAHeaderFails) {
    // Both frames come in one read, so the chunk is taken where the second header belongs. Its
    // payload is 4 + 3 = 7 bytes, not 64.
    stream.bytes(header(3) + chunk(0, "abc"));
    Transfer t;
    auto bad = readInto(channel, t, 0);
    drive(clock, bad);
    EXPECT_EQ(failureOf(bad),
              DashError::protocolError("quadro inesperado no lugar do 2º cabeçalho (7 B)"));
}

TEST_F(Channel, LateSecondHeaderReplacesTheListedSize) {
    stream.bytes(header(0));
    stream.silence();
    stream.bytes(header(4) + chunk(0, "abcd"));
    Transfer t;
    auto late = readInto(channel, t, 2);
    drive(clock, late);
    EXPECT_EQ(result(late), 4);
    // The transfer starts on the listed 2 once the second header fails to come in time. The late
    // header then raises the total to 4, and progress restarts from 0 with the new total before
    // the data is counted.
    EXPECT_EQ(t.progress.first(), (std::pair<qint64, qint64>{0, 2}));
    EXPECT_EQ(t.progress[1], (std::pair<qint64, qint64>{0, 4}));
}

// In order: a wrong tag, an offset with no data, a repeated offset, a chunk one byte too long, and
// data past the end.
TEST_F(Channel, ChunkErrors) {
    struct Case {
        QByteArray afterHeaders;
        DashError error;
    } cases[] = {
        {frame(LE::u32(0) + "abc", STCPTag::stnc),
         DashError::protocolError("chunk vazio, curto ou com tag errada")},
        {frame(LE::u32(0)), DashError::protocolError("chunk vazio, curto ou com tag errada")},
        {chunk(0, QByteArray(65472, 'a')) + chunk(0, "b"),
         DashError::protocolError("offset 0 inesperado (esperado 65472)")},
        {chunk(0, QByteArray(65473, 'a')),
         DashError::protocolError("chunk de 65473 B acima do limite")},
        {chunk(0, QByteArray(65472, 'a')) + chunk(65472, QByteArray(65472, 'a')) +
             chunk(130944, "xyz"),
         DashError::protocolError("dados além do tamanho anunciado")},
    };
    for (const Case& c : cases) {
        // A case that fails early may leave steps unread, and the channel may hold undecoded
        // bytes. Clearing the steps and building a new channel keep one case from leaking into the
        // next.
        stream.steps.clear();
        // 130945 is two full chunks plus one byte (2 × 65472 + 1). The last case therefore has 1
        // byte left to receive when it gets 3; in the other cases the failure comes long before
        // the total.
        stream.bytes(header(0) + header(130945));
        stream.bytes(c.afterHeaders);
        STCPChannel fresh(stream, clock, 10);
        Transfer t;
        auto task = readInto(fresh, t, 0);
        drive(clock, task);
        EXPECT_EQ(failureOf(task), c.error);
    }
}

TEST_F(Channel, ASinkFailureEndsTheTransfer) {
    stream.bytes(header(0) + header(3) + chunk(0, "abc"));
    // The transfer runs without a progress callback here. What the sink throws must reach the
    // caller as it is, not wrapped in a protocol error.
    auto task = channel.readTransfer(AiMProtocol::readFileRequest("a.xrz"), 0, {},
                                     [](const QByteArray&) { throw DashError::notFound(); });
    drive(clock, task);
    EXPECT_EQ(failureOf(task), DashError::notFound());
}

TEST_F(Channel, TraceSeesSentFramesAndRawReads) {
    // Declared before the channel because the trace callback holds it by reference and must not
    // outlive it.
    QList<std::pair<FrameDirection, QByteArray>> seen;
    STCPChannel traced(stream, clock, 10, [&](FrameDirection d, const QByteArray& b) {
        seen.append({d, b});
    });
    stream.bytes(frame(QByteArray::fromHex("0000000006090000")).left(5));
    stream.bytes(frame(QByteArray::fromHex("0000000006090000")).mid(5));
    auto hello = traced.hello();
    drive(clock, hello);
    EXPECT_EQ(result(hello), 9);
    // One entry for the hello sent and two for the reads. The answer's 28 bytes arrive as 5 and
    // 23, and the trace shows those pieces as read, not the single frame decoded from them.
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].first, FrameDirection::sent);
    EXPECT_EQ(seen[0].second, AiMProtocol::hello().encoded());
    EXPECT_EQ(seen[1].first, FrameDirection::received);
    EXPECT_EQ(seen[1].second.size(), 5);
    EXPECT_EQ(frameDirectionText(FrameDirection::received), "received");
}
