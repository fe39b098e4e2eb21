// The sign-in card without a server: keyboard (tab order, Return only while the main button is
// enabled), the code boxes, the password eye, links and lines, the offline banner, the notice and
// the resend countdown. Operations that do start go to an address where nobody listens, so they
// end with an error line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "ZavoraUI/entry/EntryCard.h"
#include "ZavoraUI/entry/EntryScreen.h"
#include "ZavoraUI/kit/Banner.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/IconButton.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/kit/MainButton.h"
#include "ZavoraUI/nav/OnlineWatch.h"
#include "cloud/CloudLogin.h"
#include "support/Clock.h"
#include "support/MemoryPasswordStore.h"

using namespace zavora;

namespace {

struct Card {
    FakeClock clock;
    CloudLogin login{CloudConfig{QUrl("http://127.0.0.1:9"), "chave"},
                     std::make_shared<MemoryPasswordStore>()};
    OnlineWatch net{OnlineWatch::Source::manual};
    QWidget window;
    EntryCard* card;

    explicit Card(EntryStep step = EntryStep::signIn, std::optional<QString> notice = {}) {
        EntryCard::Options o;
        o.step = step;
        o.clock = &clock;
        o.notice = notice;
        card = new EntryCard(login, net, o, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(card);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    void typeSignIn(const QString& email, const QString& password) {
        card->emailEdit()->setText(email);
        card->passwordEdit()->setText(password);
    }
};

// The whole entry screen of a window of `size`, its card starting at `step`.
struct Screen {
    FakeClock clock;
    CloudLogin login{CloudConfig{QUrl("http://127.0.0.1:9"), "chave"},
                     std::make_shared<MemoryPasswordStore>()};
    OnlineWatch net{OnlineWatch::Source::manual};
    std::unique_ptr<EntryScreen> screen;

    Screen(QSize size, EntryStep step) {
        EntryCard::Options o;
        o.step = step;
        o.clock = &clock;
        screen = std::make_unique<EntryScreen>(login, net, o);
        screen->resize(size);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        QApplication::processEvents();
    }
    EntryCard* card() const { return screen->card(); }
};

}  // namespace

TEST(EntryCard, TabGoesThroughTheCardInReadingOrder) {
    Card c;
    c.typeSignIn("piloto@kart.com", "senha");
    c.card->emailEdit()->setFocus();
    QList<QWidget*> order{QApplication::focusWidget()};
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget();
    }
    const auto links = c.card->linkButtons();
    ASSERT_EQ(links.size(), 3);
    const QList<QWidget*> expected{c.card->emailEdit(),
                                   c.card->passwordEdit(),
                                   c.card->eyeButton(),
                                   c.card->mainButton(),
                                   links[0],
                                   links[1],
                                   links[2]};
    EXPECT_EQ(order, expected);
}

TEST(EntryCard, ReturnActsOnlyWhileTheMainButtonIsEnabled) {
    Card c;
    c.typeSignIn("piloto@kart", "senha");
    EXPECT_FALSE(c.card->mainButton()->isEnabled());
    QTest::keyClick(c.card->passwordEdit(), Qt::Key_Return);
    EXPECT_FALSE(c.card->busy());
    QTest::qWait(50);
    EXPECT_FALSE(c.card->error());

    // Offline: a complete form still does not start from Return.
    c.card->emailEdit()->setText("piloto@kart.com");
    c.net.setOnline(false);
    EXPECT_TRUE(c.card->offlineBanner()->isVisible());
    EXPECT_EQ(c.card->offlineBanner()->text(), EntrySteps::offlineText);
    EXPECT_FALSE(c.card->mainButton()->isEnabled());
    QTest::keyClick(c.card->passwordEdit(), Qt::Key_Return);
    EXPECT_FALSE(c.card->busy());

    c.net.setOnline(true);
    EXPECT_FALSE(c.card->offlineBanner()->isVisible());
    EXPECT_TRUE(c.card->mainButton()->isEnabled());
    QTest::keyClick(c.card->passwordEdit(), Qt::Key_Return);
    EXPECT_TRUE(c.card->busy());
    EXPECT_FALSE(c.card->mainButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.card->busy(); }, 10000));
    ASSERT_TRUE(c.card->error());
    EXPECT_TRUE(c.card->errorLabel()->isVisible());
    EXPECT_EQ(c.card->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(c.card->step(), EntryStep::signIn);
    EXPECT_EQ(c.card->emailEdit()->text(), QStringLiteral("piloto@kart.com"));
}

TEST(EntryCard, CodeBoxesKeepOnlyAsciiDigitsAndTheSixthStartsTheStep) {
    Card c(EntryStep::codeDigits);
    c.card->emailEdit()->setText("piloto@kart.com");
    // Digits of other scripts, pasted or typed through an input method, are no code digits.
    c.card->codeBoxes()->entry()->insert(QString::fromUtf8("٣٤٥"));
    EXPECT_EQ(c.card->codeBoxes()->code(), QString());
    QTest::keyClicks(c.card->codeBoxes()->entry(), "12");
    EXPECT_EQ(c.card->codeBoxes()->code(), QStringLiteral("12"));
    EXPECT_FALSE(c.card->busy());
    QTest::keyClicks(c.card->codeBoxes()->entry(), "a3-4 5");
    EXPECT_EQ(c.card->codeBoxes()->code(), QStringLiteral("12345"));
    EXPECT_FALSE(c.card->mainButton()->isEnabled());
    QTest::keyClicks(c.card->codeBoxes()->entry(), "6");
    EXPECT_EQ(c.card->codeBoxes()->code(), QStringLiteral("123456"));
    EXPECT_TRUE(c.card->busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.card->busy(); }, 10000));
    // A failed code keeps the typed code in the boxes.
    EXPECT_TRUE(c.card->error());
    EXPECT_EQ(c.card->codeBoxes()->code(), QStringLiteral("123456"));
}

TEST(EntryCard, ThePasswordIsSensitiveAndTheEyeShowsItOnEveryStep) {
    Card c;
    QLineEdit* password = c.card->passwordEdit();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_EQ(c.card->eyeButton()->accessibleName(), QStringLiteral("Mostrar a senha"));
    c.card->eyeButton()->click();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(c.card->eyeButton()->accessibleName(), QStringLiteral("Esconder a senha"));
    c.card->linkButtons()[2]->click();  // "Criar conta"
    EXPECT_EQ(c.card->step(), EntryStep::create);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
}

TEST(EntryCard, AnotherAddressEmptiesTheCodeAndKeepsTheAddress) {
    Card c(EntryStep::codeDigits);
    c.card->emailEdit()->setText("piloto@kart.com");
    QTest::keyClicks(c.card->codeBoxes()->entry(), "123");
    c.card->linkButtons()[0]->click();
    EXPECT_EQ(c.card->step(), EntryStep::codeEmail);
    EXPECT_EQ(c.card->codeBoxes()->code(), QString());
    EXPECT_EQ(c.card->emailEdit()->text(), QStringLiteral("piloto@kart.com"));
}

TEST(EntryCard, ConfirmedByLinkShowsTheInformationLineOnSignIn) {
    Card c(EntryStep::confirmSignUp);
    c.card->showError("erro antigo");
    c.card->confirmedLink()->click();
    EXPECT_EQ(c.card->step(), EntryStep::signIn);
    EXPECT_EQ(c.card->info(), QStringLiteral("Entre com seu e-mail e senha."));
    EXPECT_TRUE(c.card->infoLabel()->isVisible());
    EXPECT_FALSE(c.card->error());
    EXPECT_FALSE(c.card->errorLabel()->isVisible());
}

TEST(EntryCard, TheNoticeShowsOnSignInOnlyAndNotOverAnError) {
    Card c(EntryStep::signIn, CloudLogin::sessionEnded);
    EXPECT_TRUE(c.card->noticeBanner()->isVisible());
    EXPECT_EQ(c.card->noticeBanner()->text(), CloudLogin::sessionEnded);
    c.card->showError("E-mail ou senha errados.");
    EXPECT_FALSE(c.card->noticeBanner()->isVisible());
    c.card->setStep(EntryStep::codeEmail);
    EXPECT_FALSE(c.card->noticeBanner()->isVisible());
    c.card->setStep(EntryStep::signIn);
    EXPECT_TRUE(c.card->noticeBanner()->isVisible());
}

TEST(EntryCard, TheResendLinkWaitsForTheCountdown) {
    Card c(EntryStep::recoverCode);
    c.card->setResendAt(c.clock.now() + std::chrono::seconds(60));
    EXPECT_EQ(c.card->resendSeconds(), 60);
    EXPECT_FALSE(c.card->resendLink()->isVisible());
    c.clock.advance(std::chrono::milliseconds(59500));
    EXPECT_EQ(c.card->resendSeconds(), 1);
    EXPECT_FALSE(c.card->resendLink()->isVisible());
    c.clock.advance(std::chrono::milliseconds(600));
    EXPECT_EQ(c.card->resendSeconds(), 0);
    EXPECT_TRUE(c.card->resendLink()->isVisible());
}

TEST(EntryCard, TheRecoveryCounterAndTheTermsBox) {
    Card c(EntryStep::create);
    c.card->nameEdit()->setText("Ana");
    c.card->emailEdit()->setText("ana@kart.com");
    c.card->passwordEdit()->setText("kart2024");
    EXPECT_FALSE(c.card->mainButton()->isEnabled());
    c.card->termsBox()->click();
    EXPECT_TRUE(c.card->mainButton()->isEnabled());
    c.card->nameEdit()->clear();
    EXPECT_TRUE(c.card->mainButton()->isEnabled());
}

TEST(EntryCard, TheSignUpCardStaysStillWhileTheAddressIsTyped) {
    Card c(EntryStep::create);
    c.window.resize(420, 900);
    QApplication::processEvents();
    QWidget* password = c.card->passwordEdit();
    const QPoint before = password->mapTo(&c.window, QPoint(0, 0));
    const int height = c.card->height();
    // Letter by letter, through a plausible address and past it: nothing under the field moves.
    const QString typed = QStringLiteral("ana.pilota@kart.com.br");
    for (const QChar ch : typed) {
        QTest::keyClicks(c.card->emailEdit(), QString(ch));
        QApplication::processEvents();
        EXPECT_EQ(password->mapTo(&c.window, QPoint(0, 0)), before)
            << c.card->emailEdit()->text().toStdString();
        EXPECT_EQ(c.card->height(), height) << c.card->emailEdit()->text().toStdString();
    }
}

// The sign-up card on its real screen, on the smallest window and a large one: from the first
// keystroke on, in the name, the address and the password, nothing in the card moves, so a
// click aimed at a field lands in it.
TEST(EntryCard, NothingInTheSignUpScreenMovesWhileTyping) {
    for (const QSize size : {QSize(1000, 610), QSize(1440, 870)}) {
        Screen on(size, EntryStep::signIn);
        EntryScreen& screen = *on.screen;
        EntryCard* card = on.card();
        card->setStep(EntryStep::create);  // as the "Criar conta" link does
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        const QList<QWidget*> watched = {card, card->nameEdit(), card->emailEdit(),
                                         card->passwordEdit()};
        const auto places = [&] {
            QList<QRect> out;
            for (QWidget* w : watched) out << QRect(w->mapTo(&screen, QPoint(0, 0)), w->size());
            return out;
        };
        const QList<QRect> before = places();
        const auto type = [&](QLineEdit* field, const QString& text) {
            field->setFocus();
            for (const QChar ch : text) {
                QTest::keyClicks(field, QString(ch));
                QApplication::processEvents();
                const QList<QRect> now = places();
                for (int i = 0; i < now.size(); ++i)
                    EXPECT_EQ(now[i], before[i])
                        << size.width() << ": " << field->accessibleName().toStdString() << " \""
                        << field->text().toStdString() << "\", widget " << i << " at " << now[i].x()
                        << "," << now[i].y() << " " << now[i].width() << "x" << now[i].height()
                        << ", was " << before[i].x() << "," << before[i].y() << " "
                        << before[i].width() << "x" << before[i].height();
            }
        };
        type(card->nameEdit(), QStringLiteral("Ana Pilota"));
        type(card->emailEdit(), QStringLiteral("ana@kart.com.br"));
        type(card->passwordEdit(), QStringLiteral("senha123"));
    }
}

// A wrong code shown after the sixth digit, on the confirmation card of its real screen: the
// card, the code boxes and the main button stay where they were (the line has its place).
TEST(EntryCard, AnErrorLineMovesNothingOnTheCodeCard) {
    for (const QSize size : {QSize(1000, 610), QSize(1440, 870)}) {
        Screen on(size, EntryStep::confirmSignUp);
        EntryScreen& screen = *on.screen;
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EntryCard* card = on.card();
        const QList<QWidget*> watched = {card, card->codeBoxes(), card->mainButton()};
        const auto places = [&] {
            QList<QRect> out;
            for (QWidget* w : watched) out << QRect(w->mapTo(&screen, QPoint(0, 0)), w->size());
            return out;
        };
        const QList<QRect> before = places();
        card->showError(QStringLiteral("código errado ou vencido: peça outro"));
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        ASSERT_TRUE(card->errorLabel()->isVisible());
        const QList<QRect> after = places();
        for (int i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].topLeft(), before[i].topLeft())
                << size.width() << ": widget " << i << " at " << after[i].y() << ", was "
                << before[i].y();
        // The top of the error line lies under the code boxes and above the button.
        const QRect line(card->errorLabel()->mapTo(&screen, QPoint(0, 0)),
                         card->errorLabel()->size());
        EXPECT_GT(line.top(), after[1].bottom());
        EXPECT_LT(line.bottom(), after[2].top());
    }
}

TEST(EntryCard, TheTermsLineIsOneSizeOnOneBaseline) {
    Card c(EntryStep::create);
    QApplication::processEvents();
    QWidget* row = c.card->termsBox()->parentWidget();
    QList<QWidget*> texts;
    for (QWidget* w : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != c.card->termsBox() && w->isVisible()) texts.append(w);
    ASSERT_EQ(texts.size(), 4);  // "Aceito os", "termos", "e a", "privacidade"
    for (QWidget* w : texts) {
        EXPECT_EQ(w->font().pixelSize(), texts[0]->font().pixelSize());
        EXPECT_EQ(w->font().weight(), texts[0]->font().weight());
        // Same height and same top: the same font centred the same way shares one baseline.
        EXPECT_EQ(w->geometry().top(), texts[0]->geometry().top());
        EXPECT_EQ(w->height(), texts[0]->height());
    }
    // The words tick the box, as a box's own label does.
    QTest::mouseClick(texts[0], Qt::LeftButton);
    EXPECT_TRUE(c.card->termsBox()->isChecked());
}

TEST(EntryCard, AFailureFromTheServerReadsAsASentence) {
    Card c;
    c.card->showError(QStringLiteral("e-mail ou senha errados"));
    QLabel* line = nullptr;
    for (QLabel* l : c.card->findChildren<QLabel*>())
        if (l->text().contains(QStringLiteral("senha errados"))) line = l;
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("E-mail ou senha errados."));
}

// The card appearing, on every step, has the keyboard in its first empty field: the typing that
// follows lands where the user looks, and never a password in the e-mail field. A step change
// that keeps a typed address goes on to the next empty field.
TEST(EntryCard, TheKeyboardIsInTheFirstEmptyFieldWhenTheCardAppearsOrChangesStep) {
    for (const EntryStep step : EntrySteps::all()) {
        Screen s(QSize(1000, 610), step);
        QWidget* expected = EntrySteps::isCodeStep(step) ? s.card()->codeBoxes()->entry()
                            : EntrySteps::hasName(step)  ? s.card()->nameEdit()
                            : EntrySteps::hasEmail(step) ? s.card()->emailEdit()
                                                         : s.card()->passwordEdit();
        EXPECT_EQ(QApplication::focusWidget(), expected) << EntrySteps::slug(step).toStdString();
    }
    Screen s(QSize(1000, 610), EntryStep::signIn);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("piloto@kart.com"));
    EXPECT_EQ(s.card()->emailEdit()->text(), QStringLiteral("piloto@kart.com"));
    // Out to another step and back: the address is kept, the password is the first empty field.
    s.card()->setStep(EntryStep::codeEmail);
    EXPECT_EQ(QApplication::focusWidget(), s.card()->emailEdit());
    s.card()->setStep(EntryStep::signIn);
    EXPECT_EQ(QApplication::focusWidget(), s.card()->passwordEdit());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("segredo1"));
    EXPECT_EQ(s.card()->passwordEdit()->text(), QStringLiteral("segredo1"));
    EXPECT_EQ(s.card()->passwordEdit()->echoMode(), QLineEdit::Password);
}

// On the smallest window (1000 × 640, 610 under the menu bar) every step's card shows whole
// without scrolling, even offline (the banner on top) and with an error line.
TEST(EntryCard, EveryCardFitsTheSmallestWindowUnscrolled) {
    for (const EntryStep step : EntrySteps::all()) {
        for (const bool offline : {false, true}) {
            Screen s(QSize(1000, 610), step);
            s.net.setOnline(!offline);
            s.card()->showError(QStringLiteral("Cadastro só por convite: peça um convite ao "
                                               "Velmora."));
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            auto* area = s.screen->findChild<QScrollArea*>();
            ASSERT_NE(area, nullptr);
            EXPECT_EQ(area->verticalScrollBar()->maximum(), 0)
                << EntrySteps::slug(step).toStdString() << (offline ? " offline" : "")
                << ": the card is " << s.card()->height() << " px tall";
        }
    }
}
