// Faults of the link as first described, each with the scenario that showed it: bytes or a
// disconnection of another logger deciding an exchange, one logger's request disarming another's
// connect deadline, the serial number arriving after connect (two ids for one logger), a time-out
// taken as a refused PIN, a fourth prompt, a PIN in the log, an idle disconnect cutting a download,
// and a PIN prompt that nobody answers.
#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>

#include "../qt_print.h"
#include "link_rig.h"
#include "support/MemoryPasswordStore.h"

using namespace rig;
using Command = AlfanoProtocol::Command;
using Kind = AlfanoError::Kind;

namespace {

std::shared_ptr<SimulatedAlfanoLogger> makeLogger(const QString& name, int sessions = 1,
                                                  int sectorSamples = 40) {
    SimulatedAlfanoLogger::Config c = loggerConfig(name, 0);
    for (int k = 0; k < sessions; ++k) {
        SimulatedAlfanoLogger::Session s;
        s.sectorSamples = sectorSamples;
        s.hour = 9 + k;
        c.sessions.append(s);
    }
    return std::make_shared<SimulatedAlfanoLogger>(c);
}

// Collects every log line while it lives.
class LogCapture {
public:
    LogCapture() {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QStringList lines() const { return m_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (s_lines) s_lines->append(message);
    }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

}  // namespace

// Before: every notification was appended to the pending reply, whoever sent it.
TEST(AlfanoFaults, AStrayByteFromAnotherLoggerNeverDecidesAPin) {
    auto a = makeLogger(QStringLiteral("ALFANO-000A"));
    auto b = makeLogger(QStringLiteral("ALFANO-000B"));
    a->setPin(QStringLiteral("111111"));
    a->change([](auto& x) { x.replyDelay = 1s; });
    Prompter prompter{{std::nullopt}};
    Rig r({a, b});
    const QString idB = b->id();
    r.value(r.ble->connect(idB));
    AlfanoClient client(a->id(), a->name(), {}, prompter.fn(), *r.ble);
    auto info = start(client.deviceInfo());
    ASSERT_TRUE(r.until([&] { return a->received().size() == 1; }));
    // B says 0xFF while A's answer to the factory PIN is on its way.
    r.sim->notifyFrom(idB, QByteArray(1, '\xFF'));
    ASSERT_TRUE(r.until([&] { return info->done; }));
    EXPECT_EQ(info->alfano(), Kind::pinRejected);
    EXPECT_EQ(prompter.calls.size(), 1);
    EXPECT_EQ(opens(*a), QStringList({QString(AlfanoProtocol::defaultPin)}));
}

// Before: a disconnection of any peripheral failed whatever request was pending.
TEST(AlfanoFaults, AnotherLoggerLeavingDoesNotFailTheRequestUnderWay) {
    auto a = makeLogger(QStringLiteral("ALFANO-000A"));
    auto b = makeLogger(QStringLiteral("ALFANO-000B"));
    a->change([](auto& x) { x.replyDelay = 1s; });
    Rig r({a, b});
    const QString idA = a->id(), idB = b->id();
    r.value(r.ble->connect(idA));
    r.value(r.ble->connect(idB));
    const Command open = Command::open(AlfanoProtocol::defaultPin);
    auto reply = start(r.ble->request(idA, open, 4));
    drain();
    r.sim->dropLink(idB);
    ASSERT_TRUE(r.until([&] { return reply->done; }));
    ASSERT_FALSE(reply->error);
    EXPECT_EQ(*reply->value, QByteArray(1, '\xFF'));
}

// Before: one token for every connect and request; a request to B raised it and A's 12 s check
// found another value, so A's connect waited forever.
TEST(AlfanoFaults, ARequestToOneLoggerNeverDisarmsTheConnectDeadlineOfAnother) {
    auto a = makeLogger(QStringLiteral("ALFANO-000A"));
    auto b = makeLogger(QStringLiteral("ALFANO-000B"));
    a->change([](auto& x) { x.poweredOff = true; });
    Rig r({a, b});
    const QString idA = a->id(), idB = b->id();
    r.value(r.ble->connect(idB));
    auto connecting = start(r.ble->connect(idA));
    drain();
    const Command identify = Command::identify();
    const Command open = Command::open(AlfanoProtocol::defaultPin);
    auto opened = start(r.ble->request(idB, open, 4));
    ASSERT_TRUE(r.until([&] { return connecting->done && opened->done; }, 60s));
    EXPECT_EQ(connecting->alfano(), Kind::timeout);
    // Connects and requests pass one gate: B's exchange went after A's attempt ended.
    ASSERT_FALSE(opened->error);
    EXPECT_EQ(r.seconds(), 12.0);
    EXPECT_EQ(r.value(r.ble->request(idB, identify, 6)), QByteArray("ALFANO6 SIM 1.00"));
}

// Before: connect returned before the serial number was read, so the first identification used
// the name and a later one the serial: one logger, two device ids.
TEST(AlfanoFaults, TheFirstIdentificationAlreadyHasTheSerialNumber) {
    struct Case {
        std::optional<Clock::Duration> delay;
        std::uint32_t serial;
        double connectSeconds;
    };
    for (const Case& k : {Case{1500ms, 0x1A2B, 1.5}, Case{std::nullopt, 0x7777, 2.0}}) {
        auto l = makeLogger(QStringLiteral("ALFANO-7777"));  // the serial read is "00001A2B"
        l->change([&](auto& x) { x.serialDelay = k.delay; });
        Rig r({l});
        AlfanoClient client(l->id(), l->name(), {}, {}, *r.ble);
        const DeviceInfo first = r.value(client.deviceInfo());
        EXPECT_EQ(r.seconds(), k.connectSeconds);
        r.clock.advance(10s);
        drain();
        const DeviceInfo second = r.value(client.deviceInfo());
        EXPECT_EQ(first.serial, k.serial);
        EXPECT_EQ(second.serial, first.serial);
        EXPECT_EQ(first.id(), second.id());
    }
}

// Before: a time-out of the open exchange counted as a refusal and deleted a correct stored PIN.
TEST(AlfanoFaults, ATimedOutOpenKeepsTheStoredPin) {
    auto l = makeLogger(QStringLiteral("ALFANO-000A"));
    l->setPin(QStringLiteral("123456"));
    l->change([](auto& x) { x.dropNext[0x2D] = 1; });
    auto pins = std::make_shared<MemoryPasswordStore>();
    pins->set(QStringLiteral("123456"), l->name());
    Prompter prompter{{std::nullopt}};
    Rig r({l});
    AlfanoClient client(l->id(), l->name(), pins, prompter.fn(), *r.ble);
    EXPECT_EQ(r.finish(client.deviceInfo()).alfano(), Kind::pinRejected);
    ASSERT_EQ(prompter.calls.size(), 1);
    EXPECT_FALSE(prompter.calls[0].second);
    EXPECT_EQ(pins->get(l->name()), QStringLiteral("123456"));
    // An explicit refusal still forgets it.
    l->setPin(QStringLiteral("999999"));
    prompter.answers = {std::nullopt};
    EXPECT_EQ(r.finish(client.deviceInfo()).alfano(), Kind::pinRejected);
    EXPECT_EQ(pins->get(l->name()), std::nullopt);
}

// Before: a fourth prompt was shown after the fourth refusal and its answer thrown away.
TEST(AlfanoFaults, FourRefusalsAskThreeTimesAndNeverAFourth) {
    auto l = makeLogger(QStringLiteral("ALFANO-000A"));
    l->setPin(QStringLiteral("999999"));
    Prompter prompter{{QStringLiteral("111111"), QStringLiteral("222222"), QStringLiteral("333333"),
                       QStringLiteral("444444")}};
    Rig r({l});
    AlfanoClient client(l->id(), l->name(), std::make_shared<MemoryPasswordStore>(), prompter.fn(),
                        *r.ble);
    EXPECT_EQ(r.finish(client.deviceInfo()).alfano(), Kind::pinRejected);
    EXPECT_EQ(opens(*l), QStringList({QString(AlfanoProtocol::defaultPin), QStringLiteral("111111"),
                                      QStringLiteral("222222"), QStringLiteral("333333")}));
    ASSERT_EQ(prompter.calls.size(), 3);
    EXPECT_EQ(prompter.calls[0], std::make_pair(l->name(), false));
    EXPECT_EQ(prompter.calls[1], std::make_pair(l->name(), true));
    EXPECT_EQ(prompter.calls[2], std::make_pair(l->name(), true));
}

TEST(AlfanoFaults, NoPinReachesTheLog) {
    auto l = makeLogger(QStringLiteral("ALFANO-000A"));
    l->setPin(QStringLiteral("654321"));
    Prompter prompter{
        {QStringLiteral("13579x"), QStringLiteral("864209"), QStringLiteral("654321")}};
    auto pins = std::make_shared<MemoryPasswordStore>();
    LogCapture log;
    Rig r({l});
    AlfanoClient client(l->id(), l->name(), pins, prompter.fn(), *r.ble);
    r.value(client.deviceInfo());
    const QString all = log.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("alfano: PIN recusado em ALFANO-000A")));
    for (const char* pin : {"482917", "13579x", "864209", "654321"})
        EXPECT_FALSE(all.contains(QLatin1String(pin))) << pin;
}

// Before: the idle disconnect armed by one operation was not cancelled by another one still
// running, and cut a download 60 s later.
TEST(AlfanoFaults, AnIdentificationDuringALongDownloadDoesNotCutIt) {
    auto l = makeLogger(QStringLiteral("ALFANO-000A"), 1, 200);
    Rig r({l});
    AlfanoClient client(l->id(), l->name(), {}, {}, *r.ble);
    const QList<DashSession> rows = r.value(client.listSessions());
    ASSERT_EQ(rows.size(), 1);
    // Every page read now takes 5 s: the download lasts well over a minute.
    l->change([](auto& x) { x.replyDelay = 5s; });
    const double began = r.seconds();
    auto download = start(client.download(rows[0], {}));
    r.clock.advance(10s);
    drain();
    ASSERT_FALSE(download->done);
    r.value(client.deviceInfo());  // opens and closes a bracket while the download runs
    EXPECT_FALSE(client.idleArmed());
    ASSERT_TRUE(r.until([&] { return download->done; }));
    ASSERT_FALSE(download->error);
    EXPECT_GT(r.seconds() - began, 70.0);
    EXPECT_EQ(l->links(), 1);
    // Armed once the last operation ended.
    EXPECT_TRUE(client.idleArmed());
    r.clock.advance(60s);
    drain();
    EXPECT_FALSE(r.ble->isConnected(l->id()));
}

// Before: the open waited for the prompt's answer forever.
TEST(AlfanoFaults, AnUnansweredPinPromptGivesUpAndCanBeStopped) {
    struct Prompt {
        bool asked = false;
        bool dismissed = false;
    };
    // A prompt that never answers by itself; it only notes that it was told to go away.
    auto never = [](std::shared_ptr<Prompt> p) -> AlfanoClient::AskPin {
        return [p](QString, bool, std::stop_token stop) -> QCoro::Task<std::optional<QString>> {
            p->asked = true;
            FakeClock idle;  // a clock nobody advances
            const bool elapsed = co_await idle.sleep(std::chrono::hours(1000), stop);
            p->dismissed = !elapsed;
            co_return std::nullopt;
        };
    };
    {
        auto l = makeLogger(QStringLiteral("ALFANO-000A"));
        l->setPin(QStringLiteral("654321"));
        auto prompt = std::make_shared<Prompt>();
        Rig r({l});
        AlfanoClient client(l->id(), l->name(), {}, never(prompt), *r.ble);
        const auto out = r.finish(client.deviceInfo());
        EXPECT_EQ(out.alfano(), Kind::pinRejected);
        EXPECT_EQ(r.seconds(), 120.0);
        drain();
        EXPECT_TRUE(prompt->asked);
        EXPECT_TRUE(prompt->dismissed);
    }
    {
        auto l = makeLogger(QStringLiteral("ALFANO-000A"));
        l->setPin(QStringLiteral("654321"));
        auto prompt = std::make_shared<Prompt>();
        Rig r({l});
        AlfanoClient client(l->id(), l->name(), {}, never(prompt), *r.ble);
        std::stop_source stop;
        auto info = start(client.deviceInfo(stop.get_token()));
        ASSERT_TRUE(r.until([&] { return prompt->asked; }));
        r.clock.advance(5s);
        stop.request_stop();
        ASSERT_TRUE(r.until([&] { return info->done; }));
        EXPECT_TRUE(info->cancelled());
        EXPECT_EQ(r.seconds(), 5.0);
        drain();
        EXPECT_TRUE(prompt->dismissed);
    }
}
