// A dash that lies, stalls or disconnects, acted out by a fault-injecting stream between the
// client and the simulated dash engine: every case ends in the DashError the protocol gives,
// retries where a new attempt may help, and never leaves a temporary file behind.
#include <gtest/gtest.h>

#include "faulty_stream.h"

using namespace zavora;
using namespace dash_test;

namespace {

struct Outcome {
    std::optional<DashError> error;  // none: the download succeeded with the right bytes
    int connects = 0;
    double waited = 0;
};

Outcome run(Fault fault, qint64 limit, int faultyAttempts, QList<double> delays = {2, 4}) {
    FakeClock clock;
    PrivateTemp temp;
    auto engine = demoEngine();
    FaultyTransport transport{engine, clock};
    transport.fault = fault;
    transport.limit = limit;
    transport.faultyAttempts = faultyAttempts;
    AiMDashClient client(testConfig(std::move(delays)), transport.make(), clock);
    const MockSessionSpec& spec = MockDashData::sessions()[0];  // 150,021 bytes, three chunks
    auto task = client.download(spec.session, {});
    Outcome out;
    out.waited = drive(clock, task);
    out.connects = *transport.connects;
    try {
        const QString path = result(task);
        EXPECT_EQ(readFile(path), spec.xrz);
        QFile::remove(path);
    } catch (const DashError& e) {
        out.error = e;
    }
    EXPECT_TRUE(temp.partFiles().isEmpty()) << "a .part file was left behind";
    EXPECT_EQ(engine->activeConnections(), 0);
    return out;
}

}  // namespace

TEST(DashFaults, EachLieGivesItsErrorAndIsRetriedToTheEnd) {
    struct Case {
        const char* name;
        Fault fault;
        qint64 limit;
        DashError error;
    } cases[] = {
        {"flipped byte", Fault::flippedByte, 0, DashError::badChecksum()},
        {"repeated offset", Fault::repeatedOffset, 0,
         DashError::protocolError("offset 0 inesperado (esperado 65472)")},
        {"oversize chunk", Fault::oversizeChunk, 0,
         DashError::protocolError("chunk de 65473 B acima do limite")},
        {"data past the total", Fault::dataPastTotal, 0,
         DashError::protocolError("dados além do tamanho anunciado")},
        {"close after 100 kB", Fault::closeAfterBytes, 100000, DashError::connectionClosed()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const Outcome o = run(c.fault, c.limit, -1);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.connects, 3);
        EXPECT_DOUBLE_EQ(o.waited, 2 + 4);
        EXPECT_EQ(log.containing("sem mais tentativas: " + c.error.errorDescription()).size(), 1);
    }
}

TEST(DashFaults, AFaultOnTheFirstAttemptOnlyIsCuredByTheRetry) {
    for (Fault f : {Fault::flippedByte, Fault::closeAfterBytes, Fault::repeatedOffset}) {
        const Outcome o = run(f, 70000, 1);
        EXPECT_FALSE(o.error);
        EXPECT_EQ(o.connects, 2);
        EXPECT_DOUBLE_EQ(o.waited, 2);
    }
}

TEST(DashFaults, GarbageBeforeEveryFrameIsPassedOver) {
    const Outcome o = run(Fault::garbageBefore, 0, -1);
    EXPECT_FALSE(o.error);
    EXPECT_EQ(o.connects, 1);
}

TEST(DashFaults, SilenceAfterAChunkRunsIntoTheChunkDeadlineThenRetriesThenGivesUp) {
    LogCapture log;
    const Outcome o = run(Fault::silenceAfterChunks, 1, -1);
    EXPECT_EQ(o.error, DashError::timeout());
    EXPECT_EQ(o.connects, 3);
    // Each attempt waits 15 s for the second chunk; the pauses are 2 s and 4 s.
    EXPECT_DOUBLE_EQ(o.waited, 3 * 15 + 2 + 4);
    EXPECT_EQ(log.containing("retry 1/2 em 2.0 s após: ").size(), 1);
    EXPECT_EQ(log.containing("retry 2/2 em 4.0 s após: ").size(), 1);
    EXPECT_EQ(log.containing("sem mais tentativas: Tempo esgotado esperando o dash.").size(), 1);
}

TEST(DashFaults, TheTransferDeadlineBoundsADashThatKeepsTrickling) {
    // A dash that answers every chunk just before the chunk deadline would take 3 × 14 s; with a
    // 20 s transfer limit the total deadline ends it.
    FakeClock clock;
    PrivateTemp temp;
    auto engine = demoEngine();
    FaultyTransport transport{engine, clock};
    transport.fault = Fault::silenceAfterChunks;
    transport.limit = 1;
    AiMClientConfig config = testConfig({});
    config.transferTimeout = 20;
    AiMDashClient client(config, transport.make(), clock);
    auto task = client.download(MockDashData::sessions()[0].session, {});
    const double waited = drive(clock, task);
    EXPECT_EQ(failureOf(task), DashError::timeout());
    EXPECT_DOUBLE_EQ(waited, 15);  // the chunk deadline comes first here
    EXPECT_TRUE(temp.partFiles().isEmpty());
}

TEST(DashFaults, ACancelledDownloadLeavesNoTemporaryFile) {
    FakeClock clock;
    PrivateTemp temp;
    auto engine = demoEngine();
    FaultyTransport transport{engine, clock};
    transport.fault = Fault::silenceAfterChunks;
    transport.limit = 1;
    AiMDashClient client(testConfig(), transport.make(), clock);
    std::stop_source stop;
    auto task = client.download(MockDashData::sessions()[0].session, {}, stop.get_token());
    clock.advance(std::chrono::seconds(3));
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(temp.partFiles().size(), 1);  // the transfer is under way
    stop.request_stop();
    drive(clock, task);
    try {
        result(task);
        ADD_FAILURE() << "succeeded";
    } catch (const Cancelled&) {
    }
    EXPECT_TRUE(temp.partFiles().isEmpty());
}
