// The store's records and derived texts, the device registry, the joinable dashes, the cards'
// texts and buttons, and start-up with the known-devices file.
#include <QJsonArray>
#include <QJsonDocument>

#include "Harness.h"

using namespace zavora;
using namespace zavora::test;

// The first argument holds the ids seen earlier, the second the current cards. With "123" seen,
// both "456" and "789" are new in the second call, and the later one in card order wins.
TEST(Records, NewlyConnectedIsTheLastConnectedCardNotSeenBefore) {
    const DeviceEntry a{dashInfo(123), ConnectionStatus::connected, {}};
    DeviceEntry b{dashInfo(456), ConnectionStatus::connected, {}};
    DeviceEntry c{dashInfo(789), ConnectionStatus::connected, {}};
    EXPECT_EQ(DeviceEntry::newlyConnected({"123"}, {a, b}), std::optional<QString>("456"));
    EXPECT_EQ(DeviceEntry::newlyConnected({"123"}, {a, b, c}), std::optional<QString>("789"));
    // Being absent from the seen ids is not enough: the same card counts only while its status is
    // connected, so nothing is left to report.
    b.status = ConnectionStatus::offline;
    EXPECT_EQ(DeviceEntry::newlyConnected({"123"}, {a, b}), std::nullopt);
}

// The body counts downloaded sessions alone. In the last case one failure and one unreachable
// device are also set, yet neither shows in the text. Without device names the " de ..." part is
// left out, and a summary with nothing in it gives no body at all.
TEST(Records, NotificationBodies) {
    DownloadRunSummary s;
    EXPECT_EQ(s.notificationBody(), std::nullopt);
    s.downloaded = {"x"};
    EXPECT_EQ(s.notificationBody(), std::optional<QString>("1 sessão baixada"));
    s.downloaded = {"x", "y"};
    s.deviceNames = {"A", "B"};
    s.failed.insert("z", "erro");
    s.unreachable = {"9"};
    EXPECT_EQ(s.notificationBody(), std::optional<QString>("2 sessões baixadas de A, B"));
}

// The id drops the leading zeros of the number in the network name while the serial keeps them:
// "0013124" gives id "13124" and serial "0013124". Text after the number becomes the name, hyphens
// included ("Azul-2"); without it the name is built from model and number. A network name of
// another form serves whole as id and name, with no serial.
TEST(Records, AvailableDashFromNetworkNames) {
    struct Case {
        const char* ssid;
        const char* id;
        const char* name;
        std::optional<QString> serial;
    } cases[] = {
        {"AiM-MYC5-0042", "42", "MyChron 5 · 0042", QString("0042")},
        {"AiM-M6-42-Box 3", "42", "Box 3", QString("42")},
        {"Oficina", "Oficina", "Oficina", std::nullopt},
        {"AiM-MYC6-12AB", "12AB", "MyChron 6 · 12AB", QString("12AB")},
        {"AiM-MYC6-0013124-Azul-2", "13124", "Azul-2", QString("0013124")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ssid);
        const AvailableDash d = AvailableDash::fromNetwork(WiFiNetwork(c.ssid, -50, true));
        EXPECT_EQ(d.id, c.id);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.serial, c.serial);
        EXPECT_EQ(d.origin, AvailableDash::Origin::fromSSID(c.ssid));
        EXPECT_EQ(d.secured, std::optional<bool>(true));
    }
}

// The fraction becomes a rounded percentage, halves going up: 0.125 is 12.5 and shows 13, while
// 0.124 is 12.4 and shows 12. The value 0.125 is exact in binary, so the half is a true half.
TEST(Records, OverallProgressTexts) {
    EXPECT_EQ((OverallProgress{1, 1, 0.125}).percent(), 13);
    EXPECT_EQ((OverallProgress{1, 1, 0.124}).percent(), 12);
    EXPECT_EQ((OverallProgress{2, 5, 0.5}).text(), "Baixando 2 de 5 — 50%");
}

// An optional key that is unset is left out on writing, and on reading a null counts the same as a
// missing key. A value of the wrong type rejects the whole entry instead of just dropping that
// key, and so does a missing device description.
TEST(Records, KnownDevicesReadAndWriteTheirOptionalKeys) {
    const KnownDevice bare{dashInfo(5), std::nullopt, std::nullopt};
    const QJsonObject o = bare.toJson();
    EXPECT_FALSE(o.contains("ssid"));
    EXPECT_FALSE(o.contains("alias"));
    EXPECT_EQ(KnownDevice::fromJson(o), bare);
    QJsonObject withNull = o;
    withNull.insert("ssid", QJsonValue::Null);
    EXPECT_EQ(KnownDevice::fromJson(withNull), bare);
    QJsonObject wrong = o;
    wrong.insert("alias", 3);
    EXPECT_EQ(KnownDevice::fromJson(wrong), std::nullopt);
    EXPECT_EQ(KnownDevice::fromJson(QJsonObject{{"ssid", "x"}}), std::nullopt);
}

// Each count that is zero is left out and each part takes its own singular or plural, so one
// duplicate reads "já estava" and two read "já estavam". Only when all three are empty does the
// text say that no file was found.
TEST(Records, ImportSummaryTexts) {
    ImportSummary s;
    EXPECT_EQ(s.text(), "Nenhum arquivo .xrk ou .xrz encontrado.");
    s.duplicates = {"a"};
    EXPECT_EQ(s.text(), "1 já estava na Database");
    s.imported = {"b"};
    s.duplicates = {"a", "c"};
    s.failed.insert("d", "x");
    EXPECT_EQ(s.text(), "1 sessão importada · 2 já estavam na Database · 1 com erro");
}

// The accepted strings hold only digits with dots or colons, and digits of other scripts count
// too. "1234" has no separator and "fe80::1" has letters, so both are refused and remain possible
// device names.
TEST(Registry, AddressLikeNames) {
    for (const char* yes : {"10.0.0.1", "::1", "192.168.0.10", "١٢.٣"})
        EXPECT_TRUE(DownloadsStore::isIPLike(QString::fromUtf8(yes))) << yes;
    for (const char* no : {"Kart 7", "MYC6", "", "1234", "fe80::1"})
        EXPECT_FALSE(DownloadsStore::isIPLike(no)) << no;
}

// The network's number is compared with the end of the logger's serial: 7000042 ends in "0042".
TEST(Registry, ADashMatchesALoggerBySerialTailIdOrName) {
    AvailableDash dash = AvailableDash::fromNetwork(WiFiNetwork("AiM-MYC6-0042", -50));
    EXPECT_TRUE(DownloadsStore::matches(dash, dashInfo(7000042, "X")));
    // The name is equal here but the serial ends in 0043: when both sides have a serial, a
    // mismatch is not rescued by the name.
    DeviceInfo other = dashInfo(7000043, dash.name);
    EXPECT_FALSE(DownloadsStore::matches(dash, other));
    // A logger with serial 0 is identified by its host, so the dash's id is what matches; its name
    // "?" could not.
    AvailableDash byHost{"10.0.0.1", "?", std::nullopt, AvailableDash::Origin::current(), {}};
    DeviceInfo serialless = dashInfo(0, "");
    EXPECT_TRUE(DownloadsStore::matches(byHost, serialless));
    // With no serial on either side and another id, the name decides, and letter case is ignored.
    AvailableDash byName{"x", "kart 7", std::nullopt, AvailableDash::Origin::current(), {}};
    EXPECT_TRUE(DownloadsStore::matches(byName, dashInfo(0, "Kart 7")));
}

TEST(Registry, RememberingWritesOnlyChangesAndKeepsTheAliasAndNetwork) {
    Library lib;
    auto store = lib.open();
    // The network is stored with the entry because it is nearby, and carries the same number, when
    // the logger is remembered.
    store->setNearbyNetworks({WiFiNetwork("AiM-MYC6-42-Azul", -50, true)});
    store->remember(dashInfo(42, "Azul"));
    // The alias is expected back without the surrounding spaces and line break.
    store->rename("42", QString("  Kart da Ana \n"));
    // With no network nearby, later calls cannot find the name again, so the ssid checked at the
    // end must have come from the stored entry.
    store->setNearbyNetworks({});
    store->remember(dashInfo(7, "Verde"));
    const QString file = lib.root + "/dispositivos.json";
    const QByteArray before = readFile(file);
    store->remember(dashInfo(42, "Azul"));  // the same: nothing written
    EXPECT_EQ(readFile(file), before);
    // Comparing bytes would miss a rewrite with identical content. With the file gone, any write
    // would create it again.
    QFile::remove(file);
    store->remember(dashInfo(42, "Azul"));
    EXPECT_FALSE(QFile::exists(file));
    DeviceInfo updated = dashInfo(42, "Azul");
    updated.firmware = "9.9";
    store->remember(updated);
    // The changed firmware updates the existing entry, so there are still two, and the alias and
    // network that the new description does not carry survive.
    ASSERT_EQ(store->known().size(), 2);
    EXPECT_EQ(store->known().last().info.firmware, "9.9");
    EXPECT_EQ(store->known().last().alias, std::optional<QString>("Kart da Ana"));
    EXPECT_EQ(store->known().last().ssid, std::optional<QString>("AiM-MYC6-42-Azul"));
    EXPECT_TRUE(QFile::exists(file));
}

// Forgetting is refused while the card is downloading, and afterwards clears everything kept under
// that device id.
TEST(Registry, ForgettingRemovesCardKnownEntryRowsAndSelectionButNotWhileDownloading) {
    Library lib;
    auto client = std::make_shared<FakeClient>(
        dashInfo(123), QList<DashSession>{dashSession("a.xrz", "01/01/2024", "10:00:00", 1)});
    auto store = lib.open({client});
    drive(lib.clock, store->refresh());
    store->toggleSelection(store->sessions().first().id());
    // This id belongs to device "1234". It must survive forgetting "123", so selection entries
    // have to be matched on the whole device id before the "#", not on a bare prefix.
    store->setSelectedSessionIDs(store->selectedSessionIDs() + QStringList{"1234#f|d|t|1"});
    QList<DeviceEntry> cards = store->devices();
    // The list is a copy, so a changed status takes effect only once it is handed back with
    // setDevices.
    cards[0].status = ConnectionStatus::downloading;
    store->setDevices(cards);
    store->forget("123");
    EXPECT_EQ(store->devices().size(), 1);
    cards[0].status = ConnectionStatus::connected;
    store->setDevices(cards);
    store->forget("123");
    EXPECT_TRUE(store->devices().isEmpty());
    EXPECT_TRUE(store->known().isEmpty());
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_EQ(store->selectedSessionIDs(), QStringList{"1234#f|d|t|1"});
}

TEST(Registry, JoinableDashesComeFromConnectedCardsAndNewNearbyNetworks) {
    Library lib;
    auto store = lib.open();
    store->setDevices({DeviceEntry{dashInfo(42, "Azul"), ConnectionStatus::connected, {}},
                       DeviceEntry{dashInfo(9, "Off"), ConnectionStatus::offline, {}}});
    // Network 42 belongs to the connected card and is not listed a second time; 77 has no card and
    // is added after it. The unlisted dashes are therefore just 77.
    store->setNearbyNetworks(
        {WiFiNetwork("AiM-MYC6-42", -40, true), WiFiNetwork("AiM-MYC6-77", -60, false)});
    const auto dashes = store->availableDashes();
    ASSERT_EQ(dashes.size(), 2);
    EXPECT_EQ(dashes[0].origin, AvailableDash::Origin::current());
    EXPECT_EQ(dashes[0].id, "42");
    EXPECT_EQ(dashes[1].id, "77");
    ASSERT_EQ(store->unlistedDashes().size(), 1);
    EXPECT_EQ(store->unlistedDashes().first().id, "77");
    EXPECT_FALSE(store->availableDash(store->devices()[1]).has_value());
    // An offline card with no network nearby normally offers no dash. Being among the disconnected
    // ids is enough to make it joinable again.
    store->setDisconnectedDeviceIDs({"9"});
    EXPECT_TRUE(store->availableDash(store->devices()[1]).has_value());
}

TEST(Registry, CardUpdatesMatchBySerialOrNameAndDropTheOldDevicesState) {
    Library lib;
    auto store = lib.open();
    // With serial 0 and an address for a name there is nothing lasting to identify the device by,
    // so neither a card nor a known entry is made.
    store->upsertDevice(dashInfo(0, "10.0.0.1"), ConnectionStatus::connected, {});
    EXPECT_TRUE(store->devices().isEmpty());
    EXPECT_TRUE(store->known().isEmpty());
    DeviceInfo byName = dashInfo(0, "Kart 7");
    byName.host = "10.0.0.7";
    store->upsertDevice(byName, ConnectionStatus::connected, {});
    store->replaceRows("10.0.0.7", {dashSession("a.xrz", "01/01/2024", "10:00:00", 1)});
    store->toggleSelection(store->sessions().first().id());
    store->upsertDevice(dashInfo(42, "kart 7"), ConnectionStatus::offline, QString("sumiu"));
    ASSERT_EQ(store->devices().size(), 1);
    EXPECT_EQ(store->devices().first().id(), "42");
    EXPECT_EQ(store->devices().first().message, std::optional<QString>("sumiu"));
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_TRUE(store->selectedSessionIDs().isEmpty());
    EXPECT_FALSE(store->rawLists().contains("10.0.0.7"));
    // Two different serials are two devices even under one name, so a second card appears.
    store->upsertDevice(dashInfo(43, "kart 7"), ConnectionStatus::connected, {});
    EXPECT_EQ(store->devices().size(), 2);
    // An update without a message clears the earlier one instead of keeping it.
    store->upsertDevice(dashInfo(42, "kart 7"), ConnectionStatus::connected, {});
    EXPECT_FALSE(store->devices().first().message.has_value());
}

TEST(Cards, TextsAndButtons) {
    Library lib;
    auto store = lib.open();
    DeviceEntry offline{dashInfo(0, "Azul"), ConnectionStatus::offline, {}};
    // Serial 0 makes this host the card's id, which is why the disconnecting and done ids below
    // use it.
    offline.info.host = "10.0.0.9";
    store->setDevices({offline});
    EXPECT_EQ(store->cardStatus(offline), (DeviceCardStatus{"Offline", CardButton::none}));
    // The card has no serial, so it is tied to this network by the name "Azul".
    store->setNearbyNetworks({WiFiNetwork("AiM-MYC6-77-Azul", -50)});
    EXPECT_EQ(store->cardStatus(offline), (DeviceCardStatus{"Disponível", CardButton::connect}));
    const AvailableDash dash = store->availableDashes().first();
    // The texts stay as they were, but automatic download takes away the connect button.
    store->setAutoDownload(true);
    EXPECT_EQ(store->cardStatus(offline), (DeviceCardStatus{"Disponível", CardButton::none}));
    EXPECT_EQ(store->cardStatus(dash), (DeviceCardStatus{"Disponível", CardButton::none}));
    // The id set is the dash's, not the card's; the card follows because it matches that dash.
    store->setConnectingDeviceID(dash.id);
    EXPECT_EQ(store->cardStatus(dash), (DeviceCardStatus{"Conectando...", CardButton::connecting}));
    EXPECT_EQ(store->cardStatus(offline),
              (DeviceCardStatus{"Conectando...", CardButton::connecting}));
    DeviceEntry downloading = offline;
    downloading.status = ConnectionStatus::downloading;
    // Disconnecting takes precedence over the downloading status. The connecting id is still set
    // through these two checks and does not affect a card that is downloading.
    store->setDisconnectingDeviceID(QString("10.0.0.9"));
    EXPECT_EQ(store->cardStatus(downloading),
              (DeviceCardStatus{"Desconectando...", CardButton::disconnecting}));
    store->setDisconnectingDeviceID(std::nullopt);
    EXPECT_EQ(store->cardStatus(downloading),
              (DeviceCardStatus{"Baixando", CardButton::disconnect}));
    DeviceEntry connected = downloading;
    connected.status = ConnectionStatus::connected;
    store->setConnectingDeviceID(std::nullopt);
    EXPECT_EQ(store->cardStatus(connected),
              (DeviceCardStatus{"Conectado", CardButton::disconnect}));
    // Done changes only the text of a connected card; its disconnect button stays.
    store->setDoneDeviceIDs({"10.0.0.9"});
    EXPECT_EQ(store->cardStatus(connected),
              (DeviceCardStatus{"Concluído", CardButton::disconnect}));
}

// Opening the store gives each client a slot but no card; in the other tests cards for clients
// appear after a refresh.
TEST(StartUp, AnEmptyFolderGivesAnEmptyIndexAndOneSlotPerClient) {
    Library lib;
    auto a = std::make_shared<FakeClient>(dashInfo(1), QList<DashSession>{});
    auto b = std::make_shared<FakeClient>(dashInfo(2), QList<DashSession>{});
    auto store = lib.open({a, b});
    EXPECT_EQ(store->index().version, 1);
    EXPECT_TRUE(store->index().devices.isEmpty());
    EXPECT_TRUE(store->devices().isEmpty());
    EXPECT_EQ(store->clientSlots().size(), 2);
    EXPECT_NE(store->cloud(), nullptr);
}

// An entry with serial 0 is usable only if its name is neither empty nor an address, so two of the
// four become cards. Start-up leaves the file alone, and the explicit save then writes just the
// usable two.
TEST(StartUp, UsableKnownDevicesBecomeOfflineCardsAndUnusableOnesWaitForTheNextSave) {
    Library lib;
    const QJsonArray file{KnownDevice{dashInfo(1, "Um"), {}, {}}.toJson(),
                          KnownDevice{dashInfo(0, "192.168.0.10"), {}, {}}.toJson(),
                          KnownDevice{dashInfo(0, "MyChron"), {}, {}}.toJson(),
                          KnownDevice{dashInfo(0, ""), {}, {}}.toJson()};
    writeFile(lib.root + "/dispositivos.json", QJsonDocument(file).toJson());
    auto store = lib.open();
    ASSERT_EQ(store->devices().size(), 2);
    EXPECT_EQ(store->devices()[0].info.name, "Um");
    EXPECT_EQ(store->devices()[1].info.name, "MyChron");
    for (const DeviceEntry& d : store->devices()) EXPECT_EQ(d.status, ConnectionStatus::offline);
    EXPECT_EQ(QJsonDocument::fromJson(readFile(lib.root + "/dispositivos.json")).array().size(), 4);
    store->saveKnown();
    EXPECT_EQ(QJsonDocument::fromJson(readFile(lib.root + "/dispositivos.json")).array().size(), 2);
}

// Unlike a readable but unusable entry, one that cannot be read is carried along: the save that
// the rename triggers writes it back unchanged, after the readable ones.
TEST(StartUp, ADamagedKnownDeviceNeitherEmptiesTheListNorIsLostOnTheNextSave) {
    Library lib;
    QJsonObject damaged = KnownDevice{dashInfo(2, "Dois"), {}, {}}.toJson();
    damaged.remove("info");
    damaged.insert("alias", "guardado");
    const QJsonArray file{KnownDevice{dashInfo(1, "Um"), {}, QString("Apelido")}.toJson(), damaged};
    writeFile(lib.root + "/dispositivos.json", QJsonDocument(file).toJson());
    auto store = lib.open();
    ASSERT_EQ(store->devices().size(), 1);
    EXPECT_EQ(store->alias("1"), std::optional<QString>("Apelido"));
    store->rename("1", QString("Novo"));
    const QJsonArray written =
        QJsonDocument::fromJson(readFile(lib.root + "/dispositivos.json")).array();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[1].toObject(), damaged);
    EXPECT_EQ(written[0].toObject().value("alias").toString(), "Novo");
}

TEST(StartUp, OnlyValidLapsRebuildsRowsEvenWhenUnchangedWithoutNotifying) {
    Library lib;
    auto store = lib.open();
    // A missing lap time and one of 0 both count as no valid lap, so only "c.xrz" passes the
    // filter.
    store->replaceRows("5", {dashSession("a.xrz", "01/01/2024", "10:00:00", 1, std::nullopt),
                             dashSession("b.xrz", "02/01/2024", "10:00:00", 1, 0),
                             dashSession("c.xrz", "03/01/2024", "10:00:00", 1, 61000)});
    // Counting starts after the rows are in place. The repeated call with true emits neither
    // signal, so three calls give two row changes: three rows to one, then one back to three.
    int flagChanges = 0, rowChanges = 0;
    QObject::connect(store.get(), &DownloadsStore::onlyValidLapsChanged, [&] { ++flagChanges; });
    QObject::connect(store.get(), &DownloadsStore::sessionsChanged, [&] { ++rowChanges; });
    store->setOnlyValidLaps(true);
    EXPECT_EQ(store->sessions().size(), 1);
    store->setOnlyValidLaps(true);
    EXPECT_EQ(flagChanges, 1);
    store->setOnlyValidLaps(false);
    EXPECT_EQ(store->sessions().size(), 3);
    EXPECT_EQ(rowChanges, 2);
}
