// The simulated dash engine and its loopback stream, byte for byte: hello pieces, list and read
// answers, acknowledgements, every quirk, segment boundaries and the connection count.
#include <gtest/gtest.h>

#include "faulty_stream.h"

using namespace zavora;
using namespace dash_test;

namespace {

QByteArray hello() { return AiMProtocol::hello().encoded(); }

// Returns the frames the decoder completes. An unfinished one at the end is left out without an
// error, so callers check the count when it matters.
QList<STCPFrame> frames(const QByteArray& bytes) {
    STCPFrameDecoder d(1 << 20);
    d.append(bytes);
    QList<STCPFrame> out;
    while (auto f = d.next()) out << *f;
    return out;
}

// Both readers dereference without a check, so they take only header frames, whose payload reaches
// past these fields: the total at byte 16, the stage at byte 24, little-endian.
std::uint32_t total(const STCPFrame& header) { return *LE::u32LE(header.payload, 16); }
std::uint32_t stage(const STCPFrame& header) { return *LE::u32LE(header.payload, 24); }

// The default name belongs to the first session of MockDashData, whose bytes the read test
// compares.
QByteArray readCommand(const char* name = "a_0004.xrz") {
    return AiMProtocol::readFileRequest(name).encoded();
}

// The offset names the chunk wanted next: 0 asks for the first one, and the file's full length
// ends the transfer.
QByteArray ackFrame(std::uint32_t offset) { return AiMProtocol::ack(offset).encoded(); }

struct EngineFixture : ::testing::Test {
    std::shared_ptr<MockDashEngine> engine = demoEngine();
    // Declared after the engine because members are initialized in order and this one needs it.
    // Tests of quirks build their own engine instead.
    std::shared_ptr<MockDashEngine::Connection> c = engine->openConnection();
};
using Engine = EngineFixture;

}  // namespace

TEST_F(Engine, HelloIsAnsweredInTwoPiecesAndOnlyTheExactHello) {
    // The pieces of 12 and 16 bytes make a frame only when joined, so a client must be able to
    // wait for the rest of a frame.
    const QList<QByteArray> segments = engine->handleSegments(hello(), *c);
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].size(), 12);
    EXPECT_EQ(segments[1].size(), 16);
    EXPECT_EQ(frames(segments[0] + segments[1]).first().payload,
              QByteArray::fromHex("0000000006090000"));
    // Flips one bit in each payload byte in turn. The frame is encoded anew with a matching
    // checksum, so it is the payload comparison that refuses it.
    for (int k = 0; k < 8; ++k) {
        QByteArray p = AiMProtocol::helloPayload();
        p[k] = char(p[k] ^ 1);
        EXPECT_TRUE(engine->handleSegments(STCPFrame{STCPTag::stcp, p}.encoded(), *c).isEmpty());
    }
}

TEST_F(Engine, HelloEchoComesFirst) {
    auto echoing = demoEngine(MockDashQuirks{.helloEchoFrame = true});
    auto conn = echoing->openConnection();
    const QList<QByteArray> segments = echoing->handleSegments(hello(), *conn);
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0], hello());
}

TEST_F(Engine, LoopbackReadsNeverJoinTwoSegments) {
    LoopbackByteStream s(engine, 5);
    auto send = s.send(hello());
    result(send);
    QList<qsizetype> sizes;
    // Reads until the stream has nothing left, which shows as a timeout since the connection stays
    // open.
    for (;;) {
        auto r = s.receive(100, 1);
        try {
            sizes << result(r).size();
        } catch (const DashError& e) {
            EXPECT_EQ(e, DashError::timeout());
            break;
        }
    }
    // With at most 5 bytes per read, 12 splits into 5, 5, 2 and 16 into 5, 5, 5, 1. Joined, the 28
    // bytes would give 5, 5, 5, 5, 5, 3.
    EXPECT_EQ(sizes, (QList<qsizetype>{5, 5, 2, 5, 5, 5, 1}));
}

TEST_F(Engine, ReadPathWithOrWithoutPrefixFindsTheSameSpec) {
    const auto a = frames(engine->handle(readCommand(), *c));
    // The same read command built by hand, with the file name at byte 32 and no 1:/mem/ before it.
    // The name replaces exactly ten bytes, so the payload stays 64 long.
    QByteArray bare(64, '\0');
    bare[8] = 2;
    bare[10] = 4;
    bare[24] = 1;
    bare.replace(32, 10, "a_0004.xrz");
    // A new connection, so the transfer begun by the first read cannot affect this one.
    auto other = engine->openConnection();
    const auto b = frames(engine->handle(STCPFrame{STCPTag::stnc, bare}.encoded(), *other));
    ASSERT_EQ(a.size(), 2);
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(total(a[1]), 150021u);
    EXPECT_EQ(total(b[1]), 150021u);
}

TEST_F(Engine, DefaultReadAnswersAndAcknowledgements) {
    const QList<QByteArray> answer = engine->handleSegments(readCommand(), *c);
    ASSERT_EQ(answer.size(), 1);  // both headers in one segment
    const auto headers = frames(answer[0]);
    ASSERT_EQ(headers.size(), 2);
    // The first header announces no size; the second, told apart by its stage, carries the real
    // one. A reader that stopped at the first would take the file for empty.
    EXPECT_EQ(total(headers[0]), 0u);
    EXPECT_EQ(stage(headers[0]), 0x0A09u);
    EXPECT_EQ(total(headers[1]), 150021u);
    EXPECT_EQ(stage(headers[1]), 0x0A11u);
    // The chunk size, which also sets the offsets acknowledged below.
    EXPECT_EQ(*LE::u32LE(headers[1].payload, 20), 65472u);
    EXPECT_EQ(headers[1].payload.mid(32, 17), "1:/mem/a_0004.xrz");  // the command is echoed
    EXPECT_EQ(headers[1].payload.mid(8, 4), QByteArray::fromHex("02000400"));

    const QByteArray& xrz = MockDashData::sessions()[0].xrz;
    // Two full chunks end at 130944, and the remaining 19077 bytes bring the total to 150021.
    const std::uint32_t offsets[] = {0, 65472, 130944};
    const qsizetype sizes[] = {65472, 65472, 19077};
    for (int i = 0; i < 3; ++i) {
        const auto chunk = frames(engine->handle(ackFrame(offsets[i]), *c));
        ASSERT_EQ(chunk.size(), 1);
        // A data payload starts with its own offset in four bytes, followed by the file's bytes.
        EXPECT_EQ(*LE::u32LE(chunk[0].payload, 0), offsets[i]);
        EXPECT_EQ(chunk[0].payload.mid(4), xrz.mid(offsets[i], sizes[i]));
    }
    // Acknowledging the full length gets no answer but is still recorded, as the next check shows.
    EXPECT_TRUE(engine->handleSegments(ackFrame(150021), *c).isEmpty());
    EXPECT_EQ(engine->receivedAcks(), (QList<std::uint32_t>{0, 65472, 130944, 150021}));
}

TEST_F(Engine, ReadQuirks) {
    {
        auto e = demoEngine(MockDashQuirks{.readSecondHeaderAfterAck = true});
        auto conn = e->openConnection();
        const auto first = frames(e->handle(readCommand(), *conn));
        ASSERT_EQ(first.size(), 1);
        EXPECT_EQ(total(first[0]), 0u);
        // The first acknowledgement now releases two segments, the withheld header and then the
        // first chunk; the next one gets a single chunk as usual.
        const QList<QByteArray> afterAck = e->handleSegments(ackFrame(0), *conn);
        ASSERT_EQ(afterAck.size(), 2);
        EXPECT_EQ(total(frames(afterAck[0])[0]), 150021u);
        EXPECT_EQ(stage(frames(afterAck[0])[0]), 0x0A11u);
        EXPECT_EQ(e->handleSegments(ackFrame(65472), *conn).size(), 1);
    }
    {
        auto e =
            demoEngine(MockDashQuirks{.readSingleHeader = true, .readSingleHeaderNoTotal = true});
        auto conn = e->openConnection();
        const auto one = frames(e->handle(readCommand(), *conn));
        ASSERT_EQ(one.size(), 1);
        EXPECT_EQ(total(one[0]), 150021u);  // readSingleHeader wins
        // An unknown file is answered with a header, not an error: total 0 and the first stage,
        // after which an acknowledgement brings nothing.
        const auto missing = frames(e->handle(readCommand("nada.xrz"), *conn));
        EXPECT_EQ(total(missing[0]), 0u);
        EXPECT_EQ(stage(missing[0]), 0x0A09u);
        EXPECT_TRUE(e->handleSegments(ackFrame(0), *conn).isEmpty());  // empty transfer
    }
    {
        // Silence wins over the other read quirk, yet the command is still recorded.
        auto e = demoEngine(MockDashQuirks{.readSilent = true, .readHeadersNoTotal = true});
        auto conn = e->openConnection();
        EXPECT_TRUE(e->handleSegments(readCommand(), *conn).isEmpty());
        EXPECT_EQ(e->receivedCommands().size(), 1);
    }
    {
        // Dropping the echo clears the command bytes at 8 to 11 but leaves the path at 32, so a
        // client cannot count on those bytes to match a header to its request.
        auto e = demoEngine(MockDashQuirks{.readHeadersNoTotal = true, .headersWithoutEcho = true});
        auto conn = e->openConnection();
        const auto two = frames(e->handle(readCommand(), *conn));
        ASSERT_EQ(two.size(), 2);
        EXPECT_EQ(total(two[0]) + total(two[1]), 0u);
        EXPECT_EQ(two[0].payload.mid(8, 4), QByteArray(4, '\0'));
        EXPECT_EQ(two[0].payload.mid(32, 7), QByteArray("1:/mem/"));  // the path is still echoed
    }
}

TEST_F(Engine, RawListComesBareOnTheFirstAcknowledgementOnly) {
    auto e = demoEngine(MockDashQuirks{.listRawCSV = true});
    auto conn = e->openConnection();
    // Neither list header announces a size, so the length is not known before the data arrives.
    const auto headers = frames(e->handle(AiMProtocol::listRequest().encoded(), *conn));
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(total(headers[0]) + total(headers[1]), 0u);
    const auto csv = frames(e->handle(ackFrame(0), *conn));
    ASSERT_EQ(csv.size(), 1);
    // The text starts at byte 0, without the four offset bytes that come before file data.
    EXPECT_TRUE(csv[0].payload.startsWith("name,size,"));
    // This acknowledgement is consumed by the list and not recorded, unlike those of a file
    // transfer.
    EXPECT_TRUE(e->receivedAcks().isEmpty());
    EXPECT_TRUE(e->handleSegments(ackFrame(0), *conn).isEmpty());  // no transfer set up
}

TEST_F(Engine, MalformedFramesAreSkippedSilently) {
    QByteArray bad = hello();
    bad[12] = 9;  // bad checksum
    // Stray bytes that resemble a frame start, a damaged hello, and an acknowledgement with no
    // transfer open. The good hello behind them must still get its two pieces.
    const QByteArray junk = QByteArray("\x01<h\x02", 4) + bad + AiMProtocol::ack(0).encoded();
    EXPECT_TRUE(engine->handleSegments(junk + hello(), *c).size() == 2);
    QByteArray other(64, '\0');
    other[8] = 9;
    EXPECT_TRUE(engine->handleSegments(STCPFrame{STCPTag::stnc, other}.encoded(), *c).isEmpty());
    // Neither the hello nor the acknowledgement above counts as a command, hence 1.
    EXPECT_EQ(engine->receivedCommands().size(), 1);  // unknown commands are still recorded
}

TEST_F(Engine, ConnectionsAreCountedAndClosedOnce) {
    auto e = demoEngine();
    {
        // Constructing a stream opens its connection, so both count before any byte is sent.
        LoopbackByteStream a(e, 10), b(e, 10);
        EXPECT_EQ(e->maxConcurrentConnections(), 2);
        // The second close must change nothing; counted twice, it would bring the number to 0
        // while b is still open.
        a.close();
        a.close();
        EXPECT_EQ(e->activeConnections(), 1);
        b.close();
    }
    EXPECT_EQ(e->activeConnections(), 0);
    LoopbackByteStream fresh(e, 10);
    // An open stream with nothing to read times out, whereas a closed one fails at once for both
    // directions with connectionClosed.
    auto r = fresh.receive(10, 5);
    EXPECT_EQ(failureOf(r), DashError::timeout());
    fresh.close();
    auto closed = fresh.receive(10, 5);
    EXPECT_EQ(failureOf(closed), DashError::connectionClosed());
    auto send = fresh.send(hello());
    EXPECT_EQ(failureOf(send), DashError::connectionClosed());
}

TEST_F(Engine, LoopbackTransportProbeAnswersTheReply) {
    const DashTransport t = DashTransport::loopback(engine, 10);
    // Host, port and timeout are arbitrary here: the loopback answers from the engine without
    // using a network.
    auto probe = t.probeUDP("x", 1, 0);
    const auto bytes = result(probe);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 236);
    EXPECT_EQ(DiscoveryReply::parse(*bytes), MockDashData::discoveryReply());
}
