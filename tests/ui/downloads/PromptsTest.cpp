// The Wi-Fi password and Alfano PIN sheets over the store's pending requests: window-modal,
// Return does nothing on an empty entry, Escape cancels, the store closes them, a sheet answers
// and dismisses only its own request, the PIN entry keeps six ASCII digits, and names are plain
// text.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Screen.h"

using namespace zavora;
using namespace zavora::test;

namespace {

// Asks for a PIN while the user's listing holds the loggers, as the Alfano client does when the
// PIN it tried was refused.
class PinAsker : public DashClient {
public:
    // The store takes its clients in its constructor, so this pointer can only be filled in once
    // the store exists. It must be set before the first refresh(), because deviceInfo() goes
    // through it to ask. It does not own the store.
    DownloadsStore* store = nullptr;
    QString name = QStringLiteral("ALFANO-7");
    // What the store handed back, one entry per ask and in order. An entry without a value is a
    // cancelled sheet.
    QList<std::optional<QString>> answers;
    // How many times one deviceInfo() call asks before it returns. Two stands for a PIN that was
    // tried and refused.
    int asks = 1;

    // Stays suspended at the co_await until a sheet is answered or cancelled, which keeps the
    // listing that called it pending. The tests use that pause to work on the sheet.
    QCoro::Task<DeviceInfo> deviceInfo(std::stop_token stop) override {
        for (int i = 0; i < asks; ++i) {
            // The second argument is false on the first ask and true on later ones. With asks = 2
            // the calls pass false, then true, and the sheet for the second shows its error line.
            QCoro::Task<std::optional<QString>> asking = store->requestAlfanoPin(name, i > 0, stop);
            const std::optional<QString> pin = co_await asking;
            answers << pin;
        }
        // The device is returned whatever was answered, so the listing also finishes after a
        // cancelled PIN and the tests can wait for its end.
        DeviceInfo info;
        info.name = name;
        info.serial = 77;
        info.model = DeviceModel::alfano6;
        info.host = QStringLiteral("bluetooth");
        co_return info;
    }
    QCoro::Task<QList<DashSession>> listSessions(std::stop_token) override { co_return {}; }
    QCoro::Task<bool> isRecording(std::stop_token) override { co_return false; }
    QCoro::Task<QString> download(DashSession, Progress, std::stop_token) override {
        co_return QString();
    }
};

// The last part of the default network name becomes the dash's title, "Azul", while the full name
// is what the password sheet shows as its subtitle.
AvailableDash stagedDash(const QString& network = QStringLiteral("AiM-MYC6-0013124-Azul")) {
    return AvailableDash::fromNetwork(WiFiNetwork(network, -50, true));
}

// Types `text` one character at a time as key presses carrying it (any script).
void type(QWidget* target, const QString& text) {
    // Goes by UTF-16 unit, which is enough for the scripts used here. The line edit inserts the
    // text the event carries, so no key code is needed, and its input filter sees one character at
    // a time as with a real keyboard.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
    spin();
}

// Runs the event loop after the key, so that what the key queued, such as a sheet closing, has
// happened before the next check.
void key(QWidget* target, Qt::Key k) {
    QTest::keyClick(target, k);
    spin();
}

}  // namespace

TEST(PasswordSheet, ReturnDoesNothingWhileEmptyAndEscapeCancels) {
    Home home;
    FakeClock clock;
    auto store = openStore(home, clock, {});
    Screen s(*store, *home.settings);
    // The request is set straight on the store, which has no clients here, so no dash takes part
    // and nothing else can change the request.
    store->setPasswordRequest(stagedDash());
    spin();
    PasswordSheet* sheet = s.prompts->passwordSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &s.window);
    EXPECT_EQ(sheet->title(), "Senha do Wi-Fi do Azul");
    EXPECT_EQ(sheet->subtitle(), "AiM-MYC6-0013124-Azul");
    EXPECT_FALSE(sheet->errorLine()->isVisible());
    EXPECT_EQ(sheet->field()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(sheet->field()->inputMethodHints() & Qt::ImhSensitiveData);

    QSignalSpy submitted(sheet, &CredentialSheet::submitted);
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    key(sheet->field(), Qt::Key_Return);
    // Return and the keypad's Enter are different keys in Qt, so both are tried on the empty
    // entry.
    key(sheet->field(), Qt::Key_Enter);
    EXPECT_EQ(submitted.count(), 0);
    EXPECT_TRUE(store->passwordRequest().has_value());
    // Two spaces count as an entry: the button looks at whether the text is empty and does not
    // trim it, since a password may hold spaces.
    QTest::keyClicks(sheet->field(), "  ");
    EXPECT_TRUE(sheet->connectButton()->isEnabled());
    sheet->field()->clear();
    EXPECT_FALSE(sheet->connectButton()->isEnabled());

    // The sheet may be deleted while it closes, so it is watched through a QPointer. The check
    // below accepts either a deleted sheet or a hidden one.
    QPointer<PasswordSheet> shown(sheet);
    key(sheet->field(), Qt::Key_Escape);
    EXPECT_FALSE(store->passwordRequest().has_value());
    EXPECT_FALSE(store->passwordRejected());
    spin();
    EXPECT_TRUE(!shown || !shown->isVisible());
    EXPECT_EQ(s.prompts->passwordSheet(), nullptr);
}

TEST(PasswordSheet, ReturnSubmitsWhatWasTypedAndTheStoreClosesTheSheet) {
    Home home;
    FakeClock clock;
    auto store = openStore(home, clock, {});
    Screen s(*store, *home.settings);
    // Set before the request, so that the sheet opened for that request shows its error line from
    // the start.
    store->setPasswordRejected(true);
    store->setPasswordRequest(stagedDash());
    spin();
    PasswordSheet* sheet = s.prompts->passwordSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->errorLine()->isVisible());
    QSignalSpy submitted(sheet, &CredentialSheet::submitted);
    QPointer<PasswordSheet> shown(sheet);
    // The spaces at both ends must reach the store: " segredo " is submitted with all nine
    // characters.
    QTest::keyClicks(sheet->field(), " segredo ");
    key(sheet->field(), Qt::Key_Return);
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted[0][0].toString(), " segredo ");
    // Submitting ends the request and clears the rejected mark too, so a later request does not
    // open with an old error.
    EXPECT_FALSE(store->passwordRequest().has_value());
    EXPECT_FALSE(store->passwordRejected());
    EXPECT_TRUE(!shown || !shown->isVisible());
}

TEST(PasswordSheet, AnOlderSheetClosingLateDoesNotCancelTheRequestThatReplacedIt) {
    Home home;
    FakeClock clock;
    auto store = openStore(home, clock, {});
    Screen s(*store, *home.settings);
    store->setPasswordRequest(stagedDash());
    spin();
    QPointer<PasswordSheet> first = s.prompts->passwordSheet();
    ASSERT_TRUE(first);
    // The store asks again (the dash refused the password): a new request, a new sheet.
    store->setPasswordRejected(true);
    // The event loop is not run between this request and the checks below. The new sheet must
    // exist at once, and the first must still be there to send its late signals.
    store->setPasswordRequest(stagedDash());
    PasswordSheet* second = s.prompts->passwordSheet();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first.data());
    // The ID belongs to the request and not to the dash: the same dash asked about twice gives two
    // IDs, which is how a late answer is told apart.
    EXPECT_EQ(second->requestID(), store->passwordRequestID());
    EXPECT_TRUE(second->errorLine()->isVisible());
    // The first sheet is dismissed while it closes: nothing happens to the new request.
    ASSERT_TRUE(first);
    // Emitted by hand to stand for a dismissal and an answer that arrive late. Either would end
    // the second request if the first sheet did not check its own request ID.
    emit first->cancelled();
    emit first->submitted(QStringLiteral("velha"));
    spin();
    EXPECT_TRUE(store->passwordRequest().has_value());
    EXPECT_TRUE(second->isVisible());
    // The second sheet still works: its own Escape does end the request.
    key(second->field(), Qt::Key_Escape);
    EXPECT_FALSE(store->passwordRequest().has_value());
}

TEST(PasswordSheet, NamesAreShownAsPlainText) {
    Home home;
    FakeClock clock;
    auto store = openStore(home, clock, {});
    Screen s(*store, *home.settings);
    AvailableDash dash = stagedDash();
    dash.name = QStringLiteral("<b>Azul</b><img src=x>");
    // With this origin the subtitle is the dash's name and not a network name, so the markup
    // reaches both lines of the sheet.
    dash.origin = AvailableDash::Origin::current();
    store->setPasswordRequest(dash);
    spin();
    PasswordSheet* sheet = s.prompts->passwordSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Senha do Wi-Fi do <b>Azul</b><img src=x>");
    EXPECT_EQ(sheet->subtitle(), "<b>Azul</b><img src=x>");
    for (QLabel* label : sheet->findChildren<QLabel*>())
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
}

TEST(PinSheet, TheEntryKeepsSixAsciiDigitsAndAnswersItsOwnRequest) {
    Home home;
    FakeClock clock;
    auto asker = std::make_shared<PinAsker>();
    auto store = openStore(home, clock, {asker});
    // Must come before refresh(), which leads to the client's first ask.
    asker->store = store.get();
    Screen s(*store, *home.settings);
    // Kept in a variable because the listing cannot finish until the PIN is answered; its end is
    // awaited at the bottom of the test.
    QCoro::Task<> listing = store->refresh();
    ASSERT_TRUE(runUntil(clock, [&] { return s.prompts->pinSheet() != nullptr; }));
    PinSheet* sheet = s.prompts->pinSheet();
    EXPECT_EQ(sheet->title(), "PIN do ALFANO-7");
    EXPECT_EQ(sheet->subtitle(), "O Alfano pediu o PIN de acesso (o de fábrica é 482917).");
    EXPECT_FALSE(sheet->errorLine()->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->field()->echoMode(), QLineEdit::Password);

    struct Case {
        const char* typed;
        const char* kept;
        bool enabled;
    };
    // Typed key by key, "12a3 4" loses the letter and the space and keeps "1234", two digits
    // short, so the button stays off. "1234567" keeps the first six and drops the seventh.
    const Case cases[] = {
        {"12a3 4", "1234", false}, {"123-456", "123456", true}, {"1234567", "123456", true},
        {"١٢٣٤٥٦", "", false},  // other scripts' digits are not digits here
        {"abcdef", "", false},
    };
    for (const Case& c : cases) {
        sheet->field()->clear();
        type(sheet->field(), QString::fromUtf8(c.typed));
        EXPECT_EQ(sheet->field()->text(), QString::fromLatin1(c.kept)) << c.typed;
        EXPECT_EQ(sheet->connectButton()->isEnabled(), c.enabled) << c.typed;
    }
    EXPECT_TRUE(PinSheet::isPin("482917"));
    EXPECT_FALSE(PinSheet::isPin("48291"));
    EXPECT_FALSE(PinSheet::isPin("48291x"));

    sheet->field()->clear();
    // Five digits and Return leave the request pending. The sixth digit makes the PIN complete,
    // and the same key then answers it.
    QTest::keyClicks(sheet->field(), "12345");
    key(sheet->field(), Qt::Key_Return);
    EXPECT_TRUE(store->alfanoPinRequest().has_value());
    QTest::keyClicks(sheet->field(), "6");
    key(sheet->field(), Qt::Key_Return);
    EXPECT_FALSE(store->alfanoPinRequest().has_value());
    ASSERT_TRUE(runUntil(clock, [&] { return listing.isReady(); }));
    // One entry proves that the early Return handed nothing to the client.
    EXPECT_EQ(asker->answers, QList<std::optional<QString>>{QString("123456")});
}

TEST(PinSheet, EscapeAnswersNothingAndARefusalAsksAgainWithItsLine) {
    Home home;
    FakeClock clock;
    auto asker = std::make_shared<PinAsker>();
    asker->asks = 2;
    auto store = openStore(home, clock, {asker});
    asker->store = store.get();
    Screen s(*store, *home.settings);
    QCoro::Task<> listing = store->refresh();
    ASSERT_TRUE(runUntil(clock, [&] { return s.prompts->pinSheet() != nullptr; }));
    QPointer<PinSheet> first = s.prompts->pinSheet();
    key(first->field(), Qt::Key_Escape);
    // The client asks again as soon as it has its answer, so a second request may already be
    // pending here. The check is therefore that the first one's ID is gone, not that there is no
    // request.
    EXPECT_FALSE(store->alfanoPinRequest().has_value() &&
                 store->alfanoPinRequest()->requestID == first->requestID());
    // Waits for a sheet other than the first. If the first was already deleted, its pointer is
    // null and the first half of the condition decides.
    ASSERT_TRUE(runUntil(clock, [&] {
        return s.prompts->pinSheet() != nullptr && s.prompts->pinSheet() != first.data();
    }));
    PinSheet* second = s.prompts->pinSheet();
    EXPECT_TRUE(second->errorLine()->isVisible());
    // The first sheet's late dismissal leaves the second request alone.
    if (first) emit first->cancelled();
    spin();
    EXPECT_TRUE(store->alfanoPinRequest().has_value());
    second->cancelButton()->click();
    spin();
    EXPECT_FALSE(store->alfanoPinRequest().has_value());
    ASSERT_TRUE(runUntil(clock, [&] { return listing.isReady(); }));
    // Escape and the Cancel button both reach the client as no value, one per ask. The outer
    // parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(asker->answers, (QList<std::optional<QString>>{std::nullopt, std::nullopt}));
}
