// The device sidebar through its widgets: cards of devices and joinable dashes with their status
// lines and actions, renaming in place and in the sheet, forgetting downloads (the sheet says
// that tags go; a refusing trash deletes nothing and is told), the notices, the searching line
// and the automatic-download switch.
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "Screen.h"
#include "ZavoraUI/downloads/NoticeCards.h"
#include "ZavoraUI/downloads/StateCard.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/OrangeSwitch.h"
#include "ZavoraUI/kit/Palette.h"
#include "ZavoraUI/kit/ScreenPieces.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// A store that has already listed the demo dash. Members are built in the order written: the dash
// needs the clock, and the store needs the home, the clock and the dash. They are destroyed in
// reverse, so the store goes before the clock it points to.
struct Listed {
    Home home;
    FakeClock clock;
    std::shared_ptr<MockDashClient> dash = demoDash(clock, 0);
    std::unique_ptr<DownloadsStore> store = openStore(home, clock, {dash});
    Listed() { list(*store, clock); }
    // Needs a non-empty device list, which the constructor's listing provides.
    QString id() const { return store->devices().first().id(); }
};

// Drives the fake clock until the download run ends, after which the demo dash's four sessions
// read "Baixada". It returns void because ASSERT_TRUE leaves the function with a plain return.
void downloadAll(Listed& l) {
    QCoro::Task<DownloadRunSummary> run = l.store->downloadNew();
    ASSERT_TRUE(runUntil(l.clock, [&] { return run.isReady(); }));
}

}  // namespace

TEST(DeviceSidebar, DeviceAndDashCardsShowTheStoresStateAndActions) {
    Listed l;
    // The third value says whether the network has a password: true gives the lock named "Rede com
    // senha", false the one named "Rede aberta".
    l.store->setNearbyNetworks({WiFiNetwork(QStringLiteral("AiM-MYC6-0013124-Azul"), -50, true),
                                WiFiNetwork(QStringLiteral("AiM-MYC6-0023404-Pit"), -60, false)});
    Screen s(*l.store, *l.home.settings);
    const QList<StateCard*> cards = s.sidebar()->cards();
    // One listed device and two nearby networks make three cards, the device first and the
    // networks after it in the order given.
    ASSERT_EQ(cards.size(), 3);
    StateCard* device = s.sidebar()->deviceCard(l.id());
    ASSERT_EQ(cards[0], device);
    EXPECT_EQ(device->data().title, l.store->title(l.store->devices().first()));
    EXPECT_EQ(device->data().subtitle, "MyChron 6");
    EXPECT_TRUE(device->data().selected);
    EXPECT_EQ(device->statusLabel()->text(), "Conectado");
    // A connected device offers to disconnect and to be removed, and has no lock. The dash cards
    // below are the reverse: they offer to connect, show a lock and cannot be removed.
    EXPECT_TRUE(device->disconnectButton()->isVisible());
    EXPECT_FALSE(device->connectButton()->isVisible());
    EXPECT_TRUE(device->forgetButton()->isVisible());
    EXPECT_EQ(device->forgetButton()->accessibleName(), "Remover " + device->data().title);
    EXPECT_FALSE(device->lockIcon()->isVisible());

    StateCard* azul = cards[1];
    EXPECT_EQ(azul->data().title, "Azul");
    EXPECT_EQ(azul->statusLabel()->text(), "Disponível");
    EXPECT_TRUE(azul->connectButton()->isVisible());
    EXPECT_TRUE(azul->connectButton()->isEnabled());
    EXPECT_TRUE(azul->lockIcon()->isVisible());
    EXPECT_EQ(azul->lockIcon()->accessibleName(), "Rede com senha");
    EXPECT_EQ(cards[2]->lockIcon()->accessibleName(), "Rede aberta");
    EXPECT_FALSE(azul->forgetButton()->isVisible());
    EXPECT_EQ(azul->statusColor(), Palette::of(azul).green());
    EXPECT_FALSE(s.sidebar()->searchingLabel()->isVisible());

    // While the loggers are busy, "Conectar" cannot be pressed and forgetting is off.
    l.store->setAutoBusy(true);
    // The same card is checked without running the event loop: it follows the store's change at
    // once and is updated in place, not replaced.
    EXPECT_FALSE(azul->connectButton()->isEnabled());
    // The caller owns the menu, hence the unique_ptr. It is built after the store became busy, so
    // its actions show that state: renaming stays on and forgetting is off.
    std::unique_ptr<QMenu> menu(s.sidebar()->menuForDevice(l.id()));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Renomear…");
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actions()[1]->text(), "Esquecer downloads…");
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    l.store->setAutoBusy(false);

    // A downloading device offers no remove button.
    QList<DeviceEntry> devices = l.store->devices();
    // The list is a copy, so changing the status here has no effect until setDevices() hands it
    // back and the card is updated.
    devices[0].status = ConnectionStatus::downloading;
    l.store->setDevices(devices);
    EXPECT_FALSE(device->forgetButton()->isVisible());
    EXPECT_EQ(device->statusLabel()->text(), "Baixando");
    EXPECT_EQ(device->statusColor(), Palette::orange());
}

TEST(DeviceSidebar, RenamingInPlaceCommitsOnReturnAndFocusLossAndEscapeCancels) {
    Listed l;
    Screen s(*l.store, *l.home.settings);
    StateCard* card = s.sidebar()->deviceCard(l.id());
    // The device's own name without any alias, which is what the card must return to once the
    // alias is cleared.
    const QString own = l.store->devices().first().info.title();
    QTest::mouseDClick(card->titleLabel(), Qt::LeftButton);
    spin();
    ASSERT_TRUE(card->isEditing());
    EXPECT_EQ(card->nameField()->text(), own);
    // Outer spaces are trimmed on commit: "  Kart do João " is stored as "Kart do João".
    card->nameField()->setText(QStringLiteral("  Kart do João "));
    QTest::keyClick(card->nameField(), Qt::Key_Return);
    spin();
    EXPECT_FALSE(card->isEditing());
    EXPECT_EQ(l.store->alias(l.id()), std::optional<QString>("Kart do João"));
    EXPECT_EQ(card->data().title, "Kart do João");

    card->startRename();
    // Once an alias is set, editing starts from the alias and not from the device's own name.
    EXPECT_EQ(card->nameField()->text(), "Kart do João");
    card->nameField()->setText(QStringLiteral("Outro"));
    QTest::keyClick(card->nameField(), Qt::Key_Escape);
    spin();
    EXPECT_FALSE(card->isEditing());
    // Escape drops "Outro", and the alias saved before it stays.
    EXPECT_EQ(l.store->alias(l.id()), std::optional<QString>("Kart do João"));

    card->startRename();
    card->nameField()->setText(QString());
    // Qt sends focus changes only while the window is active, which the test does not make sure
    // of, so the commit is also called by hand.
    s.sidebar()->setFocus();
    card->commitRename();  // focus lost: commits, an empty name clears the alias
    spin();
    // Clearing removes the alias altogether. An empty string stored in its place would leave the
    // card without a title.
    EXPECT_EQ(l.store->alias(l.id()), std::nullopt);
    EXPECT_EQ(card->data().title, own);

    // A dash card offers no renaming.
    l.store->setNearbyNetworks({WiFiNetwork(QStringLiteral("AiM-MYC6-0013124-Azul"), -50, true)});
    // Nearby dashes come after the devices, so the last card is the dash's.
    StateCard* dash = s.sidebar()->cards().last();
    ASSERT_NE(dash, card);
    // Called directly, since the refusal has to be in the card itself and not just in how a double
    // click is handled.
    dash->startRename();
    EXPECT_FALSE(dash->isEditing());
}

TEST(DeviceSidebar, TheRenameSheetSavesClearsAndShowsTheNameAsPlainText) {
    Listed l;
    Screen s(*l.store, *l.home.settings);
    QDialog* sheet = s.sidebar()->openRename(l.id());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto* field = sheet->findChild<QLineEdit*>();
    // The sheet edits the alias alone, so with none set the field is empty and the device's own
    // name appears as the placeholder.
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->placeholderText(), l.store->devices().first().info.title());
    field->setText(QStringLiteral("<i>Kart</i>"));
    QPushButton* save = nullptr;
    QPushButton* panel = nullptr;
    // The buttons are found by their text. The pointers start as null, so a changed label stops
    // the test at the assertion below and not in a click on nothing.
    for (QPushButton* b : sheet->findChildren<QPushButton*>()) {
        if (b->text() == "Salvar") save = b;
        if (b->text() == "Usar o nome do painel") panel = b;
    }
    ASSERT_TRUE(save && panel);
    save->click();
    spin();
    // The markup is stored as typed; it is the labels that must not interpret it.
    EXPECT_EQ(l.store->alias(l.id()), std::optional<QString>("<i>Kart</i>"));
    EXPECT_EQ(s.sidebar()->deviceCard(l.id())->titleLabel()->text(), "<i>Kart</i>");

    // A newly opened sheet reads the saved alias back into the field.
    QDialog* again = s.sidebar()->openRename(l.id());
    EXPECT_EQ(again->findChild<QLineEdit*>()->text(), "<i>Kart</i>");
    for (QLabel* label : again->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // This button removes the alias whatever the field holds: the field still shows "<i>Kart</i>"
    // when it is pressed.
    for (QPushButton* b : again->findChildren<QPushButton*>())
        if (b->text() == "Usar o nome do painel") b->click();
    spin();
    EXPECT_EQ(l.store->alias(l.id()), std::nullopt);
}

TEST(DeviceSidebar, TheForgetSheetSaysTheTagsGoAndKeepsOrTrashesTheFiles) {
    Listed l;
    // Downloads first, so that there are records to forget and files to keep or move.
    downloadAll(l);
    Screen s(*l.store, *l.home.settings);
    QMessageBox* box = s.sidebar()->openForget(l.id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(),
              "Esquecer os downloads de " + l.store->title(l.store->devices().first()) + "?");
    EXPECT_TRUE(box->informativeText().contains("As etiquetas são apagadas."));
    EXPECT_TRUE(box->informativeText().contains(
        "As sessões voltam a \"Nova\" para baixar de novo e saem da Database."));
    // With Cancel as the default button, pressing Return by habit forgets nothing.
    EXPECT_EQ(box->defaultButton()->text(), "Cancelar");
    QStringList texts;
    for (QAbstractButton* b : box->buttons()) texts << b->text();
    EXPECT_TRUE(texts.contains("Esquecer e manter os arquivos"));
    EXPECT_TRUE(texts.contains("Esquecer e mover os arquivos para o Lixo"));
    box->defaultButton()->click();
    spin();
    // Cancelling leaves the sessions marked as downloaded.
    for (const QString& st : s.statuses()) EXPECT_TRUE(st.endsWith("=Baixada"));

    // Taken before forgetting, to be compared with the folder afterwards.
    const QStringList before = filesBelow(l.home.root);
    QMessageBox* keep = s.sidebar()->openForget(l.id());
    for (QAbstractButton* b : keep->buttons())
        if (b->text() == "Esquecer e manter os arquivos") b->click();
    spin();
    // Forgetting removes the download records, so the sessions read "Nova" again, while the files
    // stay where they were and the trash is not asked for anything.
    for (const QString& st : s.statuses()) EXPECT_TRUE(st.endsWith("=Nova"));
    EXPECT_EQ(filesBelow(l.home.root), before);
    EXPECT_TRUE(l.home.trash->trashRequests().isEmpty());
}

TEST(DeviceSidebar, WhenTheTrashRefusesNothingIsDeletedAndTheUserIsTold) {
    Listed l;
    downloadAll(l);
    Screen s(*l.store, *l.home.settings);
    // A copy of the index, keyed by device ID, taken before the removal is tried. The check at the
    // end asks the store again, since this copy would not show a change.
    const DownloadIndex index = l.store->downloadIndex();
    QStringList stored;
    for (const DownloadRecord& r : index.devices.value(l.id()).sessions) stored << r.xrzPath;
    ASSERT_EQ(stored.size(), 4);
    // The index holds paths that the storage must resolve, while the trash is asked about real
    // files, so the refusal is set on the resolved path. If a path does not resolve, it is used as
    // it is.
    for (const QString& path : stored)
        l.home.trash->refuseTrash(l.store->storage().resolve(path).value_or(path),
                                  QStringLiteral("o Lixo não está disponível"));

    QMessageBox* box = s.sidebar()->openForget(l.id());
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Esquecer e mover os arquivos para o Lixo") b->click();
    spin();
    QMessageBox* alert = s.sidebar()->removalAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    // The alert includes the trash's own reason, which comes from outside the screen, so it must
    // not be read as markup.
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_TRUE(alert->text().startsWith("Nada foi apagado de vez"));
    EXPECT_TRUE(alert->informativeText().contains("o Lixo não está disponível"));
    // A refusal must leave three things as they were: the files on disk, the four records in the
    // index and the statuses in the table.
    for (const QString& path : stored)
        EXPECT_TRUE(QFileInfo::exists(l.store->storage().resolve(path).value_or(path)));
    EXPECT_EQ(l.store->downloadIndex().devices.value(l.id()).sessions.size(), 4);
    for (const QString& st : s.statuses()) EXPECT_TRUE(st.endsWith("=Baixada"));
}

TEST(DeviceSidebar, NoticesSearchingLineAndTheAutomaticDownloadSwitch) {
    Home home;
    FakeClock clock;
    auto store = openStore(home, clock, {});
    Screen s(*store, *home.settings);
    DeviceSidebar* side = s.sidebar();
    // With no devices and no nearby networks there are no cards, and the searching line is shown.
    EXPECT_TRUE(side->cards().isEmpty());
    EXPECT_TRUE(side->searchingLabel()->isVisible());
    EXPECT_EQ(side->searchingLabel()->text(), "Procurando...");
    EXPECT_FALSE(side->localNetworkCard()->isVisible());
    EXPECT_FALSE(side->activityCard()->isVisible());
    // With no sessions there is a single row, the one that stands for no day filter, and it is
    // selected.
    ASSERT_EQ(side->dayRows().size(), 1);
    EXPECT_TRUE(side->dayRows()[0]->isSelected());

    // The two notices come from separate store states and can be shown together. The smaller y
    // checked below puts the local network one on top.
    store->setLocalNetwork(LocalNetworkState::denied);
    store->setAutoActivity(AutoDownloadActivity::needsLocationPermission);
    EXPECT_TRUE(side->localNetworkCard()->isVisible());
    EXPECT_EQ(side->localNetworkCard()->text(), localNetworkNotice());
    EXPECT_TRUE(side->activityCard()->isVisible());
    EXPECT_LT(side->localNetworkCard()->y(), side->activityCard()->y());
    // Scanning is ordinary activity and needs no notice, so the card goes away.
    store->setAutoActivity(AutoDownloadActivity::scanning);
    EXPECT_FALSE(side->activityCard()->isVisible());

    OrangeSwitch* sw = side->autoSwitch();
    EXPECT_FALSE(sw->isChecked());
    EXPECT_EQ(side->autoLabel()->text(), "Desligado");
    EXPECT_EQ(sw->accessibleName(), "Download automático");
    // The click goes through the switch to the store, and the label then follows the store's new
    // value.
    s.click(sw);
    EXPECT_TRUE(store->autoDownloadEnabled());
    EXPECT_TRUE(sw->isChecked());
    EXPECT_EQ(side->autoLabel()->text(), "Ligado");
    // The switch stays usable during a download, so the user can turn automatic downloads off
    // while one is running.
    store->setIsDownloading(true);
    EXPECT_TRUE(sw->isEnabled());
    store->setIsDownloading(false);
    s.click(sw);
    EXPECT_FALSE(store->autoDownloadEnabled());
    EXPECT_EQ(side->autoLabel()->text(), "Desligado");
}

TEST(DeviceSidebar, DeviceNamesAreShownAsPlainText) {
    Home home;
    FakeClock clock;
    DeviceInfo odd = MockDashData::device();
    // Here the markup comes in the name the device reports, not in an alias typed by the user.
    // QLabel guesses the format by default and would show this as a heading.
    odd.name = QStringLiteral("<h1>Kart</h1>");
    auto store = openStore(home, clock, {demoDash(clock, 0, odd)});
    list(*store, clock);
    Screen s(*store, *home.settings);
    // value(0) gives null on an empty list where an index would be out of range, so a missing card
    // fails the assertion.
    StateCard* card = s.sidebar()->cards().value(0);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->titleLabel()->text(), "<h1>Kart</h1>");
    // Searches the whole sidebar at any depth, since the name could also appear outside the card.
    // Labels without text have nothing to interpret and are skipped.
    for (QLabel* label : s.sidebar()->findChildren<QLabel*>())
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
}
