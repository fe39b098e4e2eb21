// Broadcast discovery's decisions without a network (interfaces, targets, address texts, echoes,
// collection, the log lines) through an injected exchange; the unicast helpers; and the
// development setting VELMORA_DASH.
#include <gtest/gtest.h>

#include "dash/BroadcastDiscovery.h"
#include "dash/DevDash.h"
#include "dash/DeviceDiscovery.h"
#include "faulty_stream.h"

using namespace zavora;
using namespace dash_test;
namespace BD = zavora::BroadcastDiscovery;

namespace {

QByteArray replyBytes(std::uint32_t serial, const QString& name) {
    return DiscoveryReply{"10.0.0.1",  name, "1.2.3", serial, "AiM-MYC6-" + QString::number(serial),
                          std::nullopt}
        .encoded();
}

// An exchange that records what it was asked and answers a fixed list.
struct FakeExchange {
    // Set this before make(), which copies the list; a later change does not reach an exchange
    // already made.
    QList<RawReply> answer;
    // Shared, so that the exchange's copy of the pointer writes to the same list the test reads
    // afterwards.
    std::shared_ptr<QStringList> targets = std::make_shared<QStringList>();
    // Starts at -1, a window no test here asks for, so a value never recorded cannot pass for one
    // that was.
    std::shared_ptr<double> window = std::make_shared<double>(-1);
    // Copies the answer and both pointers into the returned function, which can therefore outlive
    // this object.
    BD::Exchange make() const {
        auto a = answer;
        auto t = targets;
        auto w = window;
        // A plain function returning a task, not a coroutine itself: the recording and the checks
        // run at the call, before the task is awaited.
        return [a, t, w](QStringList targets, quint16 port, QByteArray probe,
                         double window) -> QCoro::Task<QList<RawReply>> {
            *t = targets;
            *w = window;
            EXPECT_EQ(port, 36002);
            EXPECT_EQ(probe, "aim-ka");
            return give(a);
        };
    }
    // The coroutine takes its list by value and is static, so its frame owns all it needs. A
    // coroutine lambda would reach its captures through the lambda object, which may be gone by
    // the time it runs.
    static QCoro::Task<QList<RawReply>> give(QList<RawReply> a) { co_return a; }
};

}  // namespace

TEST(BroadcastDiscovery, TargetsFromUsableInterfaces) {
    const QList<NetworkInterfaceRecord> interfaces = {
        {"wlp2s0", "192.168.1.20", "255.255.255.0"},   {"docker0", "172.17.0.1", "255.255.0.0"},
        {"tun0", "10.8.0.2", "255.255.255.0"},         {"br-4f2a", "172.18.0.1", "255.255.0.0"},
        {"virbr0", "192.168.122.1", "255.255.255.0"},  {"veth12ab", "169.1.1.1", "255.255.255.0"},
        {"vboxnet0", "192.168.56.1", "255.255.255.0"}, {"vmnet8", "192.168.57.1", "255.255.255.0"},
        {"tap0", "10.9.0.1", "255.255.255.0"},         {"wg0", "10.10.0.1", "255.255.255.0"},
        {"tailscale0", "100.64.0.1", "255.192.0.0"},   {"enp3s0", "10.0.0.5", "255.255.255.0"},
    };
    // Of the twelve records only the Wi-Fi and the wired card remain, in their original order;
    // tunnels, bridges and virtual machine adapters are dropped by name.
    const auto usable = BD::usableInterfaces(interfaces);
    ASSERT_EQ(usable.size(), 2);
    EXPECT_EQ(usable[0].name, "wlp2s0");
    EXPECT_EQ(usable[1].name, "enp3s0");
    EXPECT_EQ(BD::targets(usable), (QStringList{"255.255.255.255", "192.168.1.255", "10.0.0.255",
                                                "10.0.0.1", "10.0.0.2"}));
    // Without an interface the limited broadcast and the fixed addresses remain, so the list is
    // not empty.
    EXPECT_EQ(BD::targets({}), (QStringList{"255.255.255.255", "10.0.0.1", "10.0.0.2"}));
    // A netmask of 0.0.0.0 gives the limited broadcast again, removed as a repeat.
    EXPECT_EQ(BD::targets({{"eth0", "10.1.2.3", "0.0.0.0"}}),
              (QStringList{"255.255.255.255", "10.0.0.1", "10.0.0.2"}));
    // On the dash's access point 10.0.0.2 stays a target.
    EXPECT_EQ(BD::targets({{"wlan0", "10.0.0.2", "255.255.255.0"}}),
              (QStringList{"255.255.255.255", "10.0.0.255", "10.0.0.1", "10.0.0.2"}));
}

TEST(BroadcastDiscovery, AddressTexts) {
    // The empty piece between the two dots is skipped, which leaves 10, 0, 1 and 2, or 0x0A000102.
    EXPECT_EQ(BD::parse("10..0.1.2"), 0x0A000102u);
    EXPECT_FALSE(BD::parse("1.2.3.256"));
    EXPECT_FALSE(BD::parse("1.2.3"));
    EXPECT_FALSE(BD::parse("1.2.3.4.5"));
    EXPECT_FALSE(BD::parse("1.2.3.x"));
    EXPECT_EQ(BD::ntoa(0xC0A80114), "192.168.1.20");
    EXPECT_EQ(BD::broadcastAddress("192.168.1.20", "255.255.254.0"), "192.168.1.255");
    EXPECT_EQ(BD::broadcastAddress("192.168.3.20", "255.255.254.0"), "192.168.3.255");
    EXPECT_FALSE(BD::broadcastAddress("192.168.3", "255.255.254.0"));
}

TEST(BroadcastDiscovery, EchoesCollectionAndHostChoice) {
    const QByteArray a = replyBytes(4711, "A");
    const QList<RawReply> raw = {
        {"10.0.0.2", a},            // from ourselves
        {"192.168.1.9", "aim-ka"},  // another computer's probe
        {"192.168.1.7", a},
        {"192.168.1.7", replyBytes(5, "again")},  // same host: first wins
        {"192.168.1.8", a},                       // same serial: first wins
        {"192.168.1.10", replyBytes(0, "Z1")},
        {"192.168.1.11", replyBytes(0, "Z2")},  // serial 0 never matches
        {"192.168.1.12", a.left(235)},
        {"192.168.1.13", a + "x"},
    };
    // Two separate reasons remove an entry: the first carries a valid reply but comes from an own
    // address, the second comes from elsewhere but its bytes are the probe. Seven of nine remain.
    const auto kept = BD::dropEchoes(raw, {"10.0.0.2", "127.0.0.1"});
    EXPECT_EQ(kept.size(), raw.size() - 2);
    // From those seven, a repeated host, a repeated serial, and replies one byte short (235) and
    // one byte long (237) fall out, leaving three in order of arrival.
    const auto dashes = BD::collect(kept);
    ASSERT_EQ(dashes.size(), 3);
    EXPECT_EQ(dashes[0].host, "192.168.1.7");
    // With a serial the key is serial and host; with serial 0 it is host and name, since 0 tells
    // no dash apart.
    EXPECT_EQ(dashes[0].cacheKey(), "4711|192.168.1.7");
    EXPECT_EQ(dashes[1].cacheKey(), "192.168.1.10|Z1");
    EXPECT_EQ(dashes[2].host, "192.168.1.11");
    // The flag says whether the host was discovered: the fallback comes back with false, the first
    // dash of the list with true.
    EXPECT_EQ(BD::selectHost({}, "10.0.0.1"), (std::pair<QString, bool>{"10.0.0.1", false}));
    EXPECT_EQ(BD::selectHost(dashes, "10.0.0.1"), (std::pair<QString, bool>{"192.168.1.7", true}));
}

TEST(BroadcastDiscovery, DiscoverLogsAndReturnsTheDashes) {
    LogCapture log;
    FakeExchange exchange;
    // One echo, one full reply and one reply too short to parse, so each kind leaves its own log
    // line.
    exchange.answer = {
        {"10.0.0.2", "aim-ka"}, {"10.0.0.1", replyBytes(6013123, "Demo7")}, {"10.0.0.9", "short"}};
    // docker0 must appear in the logged interfaces yet add no target.
    const QList<NetworkInterfaceRecord> interfaces = {{"wlan0", "10.0.0.2", "255.255.255.0"},
                                                      {"docker0", "172.17.0.1", "255.255.0.0"}};
    auto task = BD::discover(1.5, interfaces, exchange.make());
    const auto dashes = result(task);
    ASSERT_EQ(dashes.size(), 1);
    EXPECT_EQ(dashes[0].host, "10.0.0.1");
    EXPECT_EQ(*exchange.window, 1.5);
    EXPECT_EQ(*exchange.targets,
              (QStringList{"255.255.255.255", "10.0.0.255", "10.0.0.1", "10.0.0.2"}));
    const QStringList lines = log.texts(QtInfoMsg);
    // Stops the test here if lines are missing, because the checks below index the list directly.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0],
              "descoberta: interfaces [wlan0 10.0.0.2/255.255.255.0, docker0 172.17.0.1/"
              "255.255.0.0] alvos 255.255.255.255 10.0.0.255 10.0.0.1 10.0.0.2");
    EXPECT_EQ(lines[1], "descoberta: 1 eco(s) local(is) ignorado(s)");
    EXPECT_TRUE(lines[2].startsWith("descoberta: resposta de 10.0.0.1 236 B nome=Demo7 ec 00"));
    // A reply that does not parse is still logged, with a question mark for its name and its bytes
    // in hex, but it is not counted as a dash.
    EXPECT_EQ(lines[3], "descoberta: resposta de 10.0.0.9 5 B nome=? 73 68 6f 72 74");
    EXPECT_EQ(lines[4], "descoberta: 1 dash(es): Demo7@10.0.0.1");
}

TEST(BroadcastDiscovery, NoDashEndsTheLastLineAfterTheColon) {
    LogCapture log;
    FakeExchange exchange;
    // The exchange keeps its default empty answer, so the joined names are empty and the space
    // after the colon ends the line.
    auto task = BD::discover(0, {}, exchange.make());
    EXPECT_TRUE(result(task).isEmpty());
    EXPECT_EQ(log.texts(QtInfoMsg).last(), "descoberta: 0 dash(es): ");
}

TEST(BroadcastDiscovery, SystemInterfacesAreIPv4BroadcastNotLoopbackNotLinkLocal) {
    // Reads the real interfaces of the machine running the test, so it checks rules rather than
    // fixed values and passes when there are none.
    for (const auto& i : BD::ipv4Interfaces()) {
        EXPECT_TRUE(BD::parse(i.address)) << i.address.toStdString();
        EXPECT_FALSE(i.address.startsWith("127."));
        EXPECT_FALSE(i.address.startsWith("169.254."));
        EXPECT_NE(i.name, "lo");
    }
}

TEST(DeviceDiscovery, SubnetHosts) {
    const QStringList mid = DeviceDiscovery::hosts("192.168.1.20");
    // Numbers 1 to 254 make 254 hosts, less the address itself.
    EXPECT_EQ(mid.size(), 253);
    EXPECT_EQ(mid.first(), "192.168.1.1");
    EXPECT_EQ(mid.last(), "192.168.1.254");
    EXPECT_FALSE(mid.contains("192.168.1.20"));
    // 0 and 255 are outside 1 to 254, so there is no own address to leave out and all 254 remain.
    EXPECT_EQ(DeviceDiscovery::hosts("192.168.1.0").size(), 254);
    EXPECT_EQ(DeviceDiscovery::hosts("192.168.1.255").size(), 254);
    EXPECT_TRUE(DeviceDiscovery::hosts("192.168.1").isEmpty());
    EXPECT_TRUE(DeviceDiscovery::hosts("192.168.1.x").isEmpty());
}

TEST(DeviceDiscovery, LocalAddressesAreWifiOrEthernetOnly) {
    // Also depends on the machine: an empty list passes, and the prefixes cover names such as
    // enp3s0, eth0 and wlan0.
    for (const LocalAddress& a : DeviceDiscovery::localIPv4Addresses()) {
        EXPECT_TRUE(a.interface.startsWith("en") || a.interface.startsWith("eth") ||
                    a.interface.startsWith("wl"))
            << a.interface.toStdString();
        EXPECT_FALSE(a.address.startsWith("127."));
        EXPECT_FALSE(a.address.startsWith("169.254."));
    }
}

TEST(DevDash, ParsesHostAndPorts) {
    using DevDash::Target;
    EXPECT_EQ(DevDash::parse("127.0.0.1:2000:36002"), (Target{"127.0.0.1", 2000, 36002}));
    EXPECT_EQ(DevDash::parse("localhost:40000:40001"), (Target{"localhost", 40000, 40001}));
    // The brackets keep the address's own colons apart from those before the ports, and are not
    // part of the resulting host.
    EXPECT_EQ(DevDash::parse("[::1]:2000:36002"), (Target{"::1", 2000, 36002}));
    // Refused are missing parts, an empty host, and ports that are 0, above 65535, empty, signed
    // or not a number.
    for (const char* bad : {"", "127.0.0.1", "127.0.0.1:2000", ":2000:36002", "h:0:1", "h:1:70000",
                            "h:a:1", "h:+1:2", "h:1:"}) {
        EXPECT_FALSE(DevDash::parse(bad)) << bad;
    }
}

TEST(DevDash, EnvironmentAndClientSettings) {
    qputenv(DevDash::environmentVariable, "127.0.0.1:41000:41001");
    const auto target = DevDash::fromEnvironment(true);
    // A release build does not read it, like VELMORA_SERVIDOR.
    const auto release = DevDash::fromEnvironment(false);
    // Unset before the first assertion that can end the test, so a failure does not leave the
    // variable set for later tests in this process.
    qunsetenv(DevDash::environmentVariable);
    EXPECT_FALSE(release);
    ASSERT_TRUE(target);
    const AiMClientConfig c = DevDash::clientConfig(*target);
    EXPECT_EQ(c.host, "127.0.0.1");
    EXPECT_EQ(c.tcpPort, 41000);
    EXPECT_EQ(c.udpPort, 41001);
    // These waits and retry pauses are the same numbers testConfig uses in faulty_stream.h.
    EXPECT_EQ(c.connectTimeout, 3);
    EXPECT_EQ(c.readTimeout, 10);
    EXPECT_EQ(c.listTimeout, 30);
    EXPECT_EQ(c.transferTimeout, 300);
    EXPECT_EQ(c.retryDelays, (QList<double>{2, 4}));
    // The flag only permits reading; with the variable unset there is still no target.
    EXPECT_FALSE(DevDash::fromEnvironment(true));
}
