// The live dash directory: one client per dash across discoveries, the dash assumed at 10.0.0.1
// on a dash access point, the development dash of VELMORA_DASH, and the live discovery that puts
// AiM dashes before Alfano loggers.
#include "AutoHarness.h"
#include "alfano/AlfanoBluetooth.h"
#include "alfano/AlfanoClient.h"
#include "alfano/AlfanoFinder.h"
#include "alfano/SimulatedAlfanoLogger.h"
#include "alfano/SimulatedBleBackend.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// A directory whose discovery answers what the test scripts and whose clients record the
// settings they were made with.
struct Directory {
    // Members are destroyed in reverse order, so the directory goes first, while the clock and the
    // scripted values that its lambdas read through the captured pointer still exist.
    FakeClock clock;
    QList<DiscoveredDash> answer;
    // An empty value stands for a network whose name cannot be read. The default is an ordinary
    // network, so no test gets the assumed dash unless it sets an access point name.
    std::optional<QString> ssid = QStringLiteral("Casa");
    // One entry per call of the client factory: a client taken from the cache adds nothing, so the
    // size tells reuse from creation.
    QList<AiMClientConfig> made;
    std::shared_ptr<LiveDashDirectory> directory;

    // The lambdas capture this object, so it must stay where it was built and not be copied. They
    // read the fields when called, which lets a test change the answer or the network between two
    // discoveries.
    explicit Directory(std::optional<DevDash::Target> dev = std::nullopt) {
        directory = std::make_shared<LiveDashDirectory>(
            [this] { return discover(); }, [this] { return current(); },
            [this](const AiMClientConfig& config) -> std::shared_ptr<DashClient> {
                made << config;
                return std::make_shared<AiMDashClient>(config, clock);
            },
            dev);
    }
    QCoro::Task<QList<DiscoveredDash>> discover() { co_return QList<DiscoveredDash>(answer); }
    QCoro::Task<std::optional<QString>> current() { co_return std::optional<QString>(ssid); }

    // Each call is one whole discovery, so two calls in a row are what a test needs to see whether
    // clients survive from one to the next.
    QList<std::shared_ptr<DashClient>> clients() { return drive(clock, directory->clients()); }
};

// Builds a broadcast reply whose last argument repeats the serial: 13124 gives "AiM-MYC6-13124". A
// serial of 0 stands for a dash that reports none.
DiscoveredDash found(const QString& host, quint32 serial, const QString& name) {
    DiscoveredDash d;
    d.host = host;
    d.reply = dashReply(serial, name, QStringLiteral("AiM-MYC6-") + QString::number(serial));
    return d;
}

// Use it only on clients made by the AiM factory: for another type the cast gives a null pointer,
// which is dereferenced here without a check.
const AiMClientConfig& settingsOf(const std::shared_ptr<DashClient>& client) {
    return std::dynamic_pointer_cast<AiMDashClient>(client)->config();
}

}  // namespace

TEST(Directory, ADashKeepsItsClientAcrossDiscoveriesAndAnotherAddressGetsANewOne) {
    Directory d;
    d.answer = {found(QStringLiteral("192.168.1.20"), 13124, QStringLiteral("Azul"))};
    const auto first = d.clients();
    // Host and serial stay the same and only the name changes, so with a serial present the name
    // must not take part in choosing the client.
    d.answer[0].reply.name = QStringLiteral("Renomeado");
    const auto second = d.clients();
    ASSERT_EQ(first.size(), 1);
    // The lists hold shared pointers, so equality here means the very same client object and not
    // one with equal settings.
    EXPECT_EQ(second, first);
    // The cached client keeps the reply it was made with.
    EXPECT_EQ(settingsOf(second[0]).discovered->name, QStringLiteral("Azul"));

    // The serial is unchanged and only the address differs, which shows that the serial alone does
    // not identify a cached client.
    d.answer = {found(QStringLiteral("192.168.1.21"), 13124, QStringLiteral("Azul"))};
    const auto moved = d.clients();
    ASSERT_EQ(moved.size(), 1);
    EXPECT_NE(moved[0], first[0]);
    // Three discoveries made two clients: one for the address ending in 20, reused by the second
    // discovery, and one for the address ending in 21.
    EXPECT_EQ(d.made.size(), 2);

    // The factory's first call shows what a dash that really answered is given: the standard ports
    // and timeouts, and none of the flags that the assumed dash gets.
    const AiMClientConfig& c = d.made[0];
    EXPECT_EQ(c.host, QStringLiteral("192.168.1.20"));
    EXPECT_EQ(c.tcpPort, 2000);
    EXPECT_EQ(c.udpPort, 36002);
    EXPECT_EQ(c.connectTimeout, 3);
    EXPECT_EQ(c.readTimeout, 10);
    EXPECT_EQ(c.listTimeout, 30);
    EXPECT_EQ(c.transferTimeout, 300);
    EXPECT_EQ(c.retryDelays, (QList<double>{2, 4}));
    EXPECT_FALSE(c.modelHint);
    EXPECT_FALSE(c.notFoundIfUnreachable);
    EXPECT_FALSE(c.wifiOnly);
}

TEST(Directory, ADashWithoutSerialIsKeyedByAddressAndName) {
    Directory d;
    // Both replies share the address and have serial 0, so the name is all that can tell them
    // apart. A key made of address and serial would merge them into one client.
    d.answer = {found(QStringLiteral("192.168.1.20"), 0, QStringLiteral("Azul")),
                found(QStringLiteral("192.168.1.20"), 0, QStringLiteral("Verde"))};
    const auto both = d.clients();
    ASSERT_EQ(both.size(), 2);
    EXPECT_NE(both[0], both[1]);
    EXPECT_EQ(d.answer[0].cacheKey(), QStringLiteral("192.168.1.20|Azul"));
    // Verde moves from second to first place in the answer and still gets its own client back, so
    // clients are matched by key and not by position.
    d.answer = {d.answer[1]};
    EXPECT_EQ(d.clients(), QList<std::shared_ptr<DashClient>>{both[1]});
}

TEST(Directory, OnADashAccessPointWithNoReplyTheDashIsAssumedAt10001) {
    Directory d;
    NetLog log;
    d.ssid = QStringLiteral("AiM-MYC6-0013124-Azul");
    const auto first = d.clients();
    ASSERT_EQ(first.size(), 1);
    const AiMClientConfig& c = settingsOf(first[0]);
    EXPECT_EQ(c.host, QStringLiteral("10.0.0.1"));
    // Nothing has answered at this address, so the client carries no reply and both flags are set,
    // the opposite of a dash found by broadcast.
    EXPECT_TRUE(c.wifiOnly);
    EXPECT_TRUE(c.notFoundIfUnreachable);
    EXPECT_FALSE(c.discovered);
    EXPECT_EQ(log.count(QStringLiteral(
                  "host escolhido: 10.0.0.1 (fallback modo AP, SSID AiM-MYC6-0013124-Azul)")),
              1);
    // The same client for every access point.
    d.ssid = QStringLiteral("AiM-M5-77");
    // The network name changed but the assumed address did not, so the comparison of pointers
    // finds one client reused instead of one per access point.
    EXPECT_EQ(d.clients(), first);

    // A dash found by broadcast on an access point is reached where it answered.
    d.answer = {found(QStringLiteral("10.0.0.2"), 77, QStringLiteral("Pit"))};
    // A single client comes back: a real reply replaces the assumption and is not listed beside
    // 10.0.0.1.
    const auto answered = d.clients();
    ASSERT_EQ(answered.size(), 1);
    EXPECT_EQ(settingsOf(answered[0]).host, QStringLiteral("10.0.0.2"));

    // Off the dash networks (or without the name) there is nothing to assume.
    d.answer.clear();
    // The three cases are an ordinary network, a name whose prefix differs only in case, which
    // shows that the match is case-sensitive, and no name at all.
    for (const std::optional<QString>& other :
         {std::optional<QString>(QStringLiteral("Casa")),
          std::optional<QString>(QStringLiteral("aim-MYC6-1")), std::optional<QString>()}) {
        d.ssid = other;
        EXPECT_TRUE(d.clients().isEmpty());
    }
    // The question mark takes the place of a missing name, so of the three passes only the last
    // writes this exact text.
    EXPECT_EQ(log.count(QStringLiteral("sem dash na descoberta; SSID atual ? não é AiM: sem "
                                       "fallback 10.0.0.1")),
              1);
}

TEST(Directory, TheDevelopmentDashIsAddedAfterWhatDiscoveryFound) {
    // The order is host, TCP port, UDP port, as the checks on the client's settings below confirm.
    const auto target = DevDash::parse(QStringLiteral("127.0.0.1:2100:36100"));
    ASSERT_TRUE(target);
    Directory d(target);
    const auto alone = d.clients();
    ASSERT_EQ(alone.size(), 1);
    const AiMClientConfig& c = settingsOf(alone[0]);
    EXPECT_EQ(c.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c.tcpPort, 2100);
    EXPECT_EQ(c.udpPort, 36100);

    d.answer = {found(QStringLiteral("192.168.1.20"), 13124, QStringLiteral("Azul"))};
    const auto both = d.clients();
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(settingsOf(both[0]).host, QStringLiteral("192.168.1.20"));
    // The client made while the development dash was alone is returned again, now in second place,
    // so it is cached like the others.
    EXPECT_EQ(both[1], alone[0]);

    // Found by broadcast at its own address, it is not listed twice.
    d.answer = {found(QStringLiteral("127.0.0.1"), 9, QStringLiteral("Simulado"))};
    // The reply brings a serial and a name that the target text does not have, yet the shared
    // address is enough to list the dash once.
    EXPECT_EQ(d.clients().size(), 1);
}

TEST(Directory, TheLiveDiscoveryListsAiMDashesBeforeAlfanoLoggers) {
    FakeClock clock;
    auto logger = std::make_shared<SimulatedAlfanoLogger>(SimulatedAlfanoLogger::Config::demo());
    auto ble = std::make_unique<AlfanoBluetooth>(
        [&](BleQueue& queue) {
            auto b = std::make_unique<SimulatedBleBackend>(queue);
            b->add(logger);
            return b;
        },
        clock, BleQueue::Mode::callerThread);
    // The finder is given the Bluetooth object by reference and does not own it, so that object
    // has to live longer than the finder.
    auto finder = std::make_shared<AlfanoFinder>(std::make_shared<MemoryPasswordStore>(),
                                                 AlfanoClient::AskPin{}, *ble);
    auto directory = std::make_shared<LiveDashDirectory>(
        []() -> QCoro::Task<QList<DiscoveredDash>> {
            co_return QList<DiscoveredDash>{
                found(QStringLiteral("192.168.1.20"), 13124, QStringLiteral("Azul"))};
        },
        []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        [&clock](const AiMClientConfig& config) -> std::shared_ptr<DashClient> {
            return std::make_shared<AiMDashClient>(config, clock);
        });
    DownloadsStore::DiscoverClients discover =
        LiveDashDirectory::discoverClients(directory, finder);
    // Taken after the setup, so the difference checked below is the fake time spent by this
    // discovery alone.
    const Clock::TimePoint t0 = clock.now();
    const auto clients = drive(clock, discover());
    ASSERT_EQ(clients.size(), 2);
    EXPECT_TRUE(std::dynamic_pointer_cast<AiMDashClient>(clients[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<AlfanoClient>(clients[1]));
    // The Bluetooth scan of 3 s is the longer of the two.
    EXPECT_DOUBLE_EQ(Clock::toSeconds(clock.now() - t0), 3.0);
    // The order matters: the discovery function was given the directory and the finder, and the
    // finder refers to the Bluetooth object. Users are released first, the event loop runs to let
    // pending work end, and only then does the Bluetooth object go.
    discover = nullptr;
    directory.reset();
    finder.reset();
    spin();
    ble.reset();
    spin();
}
