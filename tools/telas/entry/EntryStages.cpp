// The entry screens: every sign-in step as it opens, offline, with a failure in its error line
// (one that step's operation can end with),
// and the sign-in step with the gate's notice and with the information line; the welcome overlay
// in each of its states. The sign-in model points at an address that is never reached (nothing
// is sent while a picture is taken).
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "Telas.h"
#include "ZavoraUI/entry/EntryScreen.h"
#include "ZavoraUI/entry/WelcomeScreen.h"
#include "ZavoraUI/kit/CodeBoxes.h"
#include "ZavoraUI/kit/LinkButton.h"
#include "ZavoraUI/nav/OnlineWatch.h"
#include "cloud/CloudLogin.h"
#include "support/Clock.h"
#include "support/MemoryPasswordStore.h"

using namespace zavora;

namespace {

// One clock shared by all entry pictures. The sign-in model and the card receive its address, and
// a function-local static lives until the program ends, so those pointers outlast every screen.
FakeClock& stageClock() {
    static FakeClock clock;
    return clock;
}

// Each picture has exactly one variant. Most of them add something to the step it opens on; `info`
// also moves the card through another step.
enum class Variant { plain, offline, error, notice, info };

// A failure each step's operation can end with, in the core's own words (the card makes them a
// sentence): only the password sign-in can answer "e-mail ou senha errados".
QString failureOf(EntryStep step) {
    // Steps that share a kind of operation share a failure: the three code steps all answer with
    // the wrong or expired code, and the two that send an e-mail with the limit on attempts.
    // Without a default case, a new step can be caught by the compiler's switch check.
    switch (step) {
        case EntryStep::signIn:
            return QStringLiteral("e-mail ou senha errados");
        case EntryStep::codeEmail:
        case EntryStep::recoverEmail:
            return QStringLiteral("muitas tentativas seguidas: espere um minuto e tente de novo");
        case EntryStep::create:
            return QStringLiteral("cadastro só por convite: peça um convite ao Velmora");
        case EntryStep::recoverPassword:
            return QStringLiteral("senha fraca: use pelo menos 8 caracteres, com letras e números");
        case EntryStep::codeDigits:
        case EntryStep::confirmSignUp:
        case EntryStep::recoverCode:
            return QStringLiteral("código errado ou vencido: peça outro");
    }
    return {};
}

// Builds one entry picture. The host widget is the parent of the model, the network watch and the
// screen, so the returned pointer is all the caller has to keep alive. The options are filled
// before the screen is built because its constructor takes them; texts, code and messages are set
// on the finished card.
std::unique_ptr<QWidget> entry(EntryStep step, Variant variant) {
    auto host = std::make_unique<QWidget>();
    // The .invalid top-level name is reserved and does not resolve, so even a stray request would
    // reach no server. Passwords go to a store in memory instead of the system's.
    auto* login = new CloudLogin(
        CloudConfig{QUrl(QStringLiteral("https://velmora.invalid")), QStringLiteral("chave")},
        std::make_shared<MemoryPasswordStore>(), nullptr, &stageClock(), host.get());
    // With the manual source the state comes from setOnline(), so the picture does not depend on
    // the network of the machine that takes it.
    auto* net = new OnlineWatch(OnlineWatch::Source::manual, {}, host.get());
    net->setOnline(variant != Variant::offline);
    EntryCard::Options options;
    options.step = step;
    options.clock = &stageClock();
    if (variant == Variant::notice) options.notice = CloudLogin::sessionEnded;
    auto* screen = new EntryScreen(*login, *net, options, host.get());
    EntryCard* card = screen->card();
    card->emailEdit()->setText(QStringLiteral("piloto@exemplo.com.br"));
    // Only these two steps get a password. The one for a new account has eight characters with
    // letters and digits, in line with the rule quoted in the weak-password message above.
    if (step == EntryStep::signIn || step == EntryStep::create)
        card->passwordEdit()->setText(step == EntryStep::create ? QStringLiteral("kart2024")
                                                                : QStringLiteral("senha"));
    if (step == EntryStep::create) card->nameEdit()->setText(QStringLiteral("Ana Pilota"));
    // Three of the six digits are filled in, which shows the boxes half typed. The resend time is
    // set 42 s ahead of the same clock the card was given; nothing here moves that clock, so the
    // countdown does not depend on when the picture is taken.
    if (EntrySteps::isCodeStep(step)) {
        card->codeBoxes()->setCode(QStringLiteral("482"));
        card->setResendAt(stageClock().now() + std::chrono::seconds(42));
    }
    if (variant == Variant::error) card->showError(failureOf(step));
    // The information line is not set directly: the card is taken to the confirmation step and its
    // link is clicked, so the line comes from the card's own handling of the click.
    if (variant == Variant::info) {
        card->setStep(EntryStep::confirmSignUp);
        card->confirmedLink()->click();
    }
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    return host;
}

// The progress is handed to the screen ready made, so no synchronisation has to run for the
// picture.
std::unique_ptr<QWidget> welcome(const WelcomeProgress& progress) {
    auto screen = std::make_unique<WelcomeScreen>(nullptr);
    screen->setStaged(progress);
    return screen;
}

}  // namespace

VELMORA_TELAS(entryStages) {
    // Every step gives three pictures: a step with slug x is registered as x, x-offline and
    // x-erro. The lambdas capture the step by value because they run after the loop has moved on.
    for (const EntryStep step : EntrySteps::all()) {
        const QString slug = EntrySteps::slug(step);
        telas::add("entrada", slug,
                   [step](telas::Context&) { return entry(step, Variant::plain); });
        telas::add("entrada", slug + QStringLiteral("-offline"),
                   [step](telas::Context&) { return entry(step, Variant::offline); });
        telas::add("entrada", slug + QStringLiteral("-erro"),
                   [step](telas::Context&) { return entry(step, Variant::error); });
    }
    // The notice and the information line are registered for the sign-in step alone, outside the
    // loop.
    telas::add("entrada", "entrar-aviso",
               [](telas::Context&) { return entry(EntryStep::signIn, Variant::notice); });
    telas::add("entrada", "entrar-informacao",
               [](telas::Context&) { return entry(EntryStep::signIn, Variant::info); });

    using S = CloudSyncState;
    // An absent first value differs from 0, which "conta-vazia" uses for an account without
    // sessions. This picture, "falhou" and "sem-conexao" pass the same absent value and 0, so the
    // sync state alone tells them apart.
    telas::add("boas-vindas", "buscando", [](telas::Context&) {
        return welcome(WelcomeProgress::of(std::nullopt, 0, S::syncing()));
    });
    telas::add("boas-vindas", "trazendo",
               [](telas::Context&) { return welcome(WelcomeProgress::of(40, 30, S::syncing())); });
    telas::add("boas-vindas", "completo", [](telas::Context&) {
        return welcome(WelcomeProgress::of(40, 0, S::idle(), true));
    });
    // Same idle state and final flag as "completo"; the 0 in place of 40 is what makes this the
    // empty account.
    telas::add(
        "boas-vindas", "conta-vazia",
        [](telas::Context&) { return welcome(WelcomeProgress::of(0, 0, S::idle(), true)); },
        QStringLiteral("A primeira sincronização de uma conta sem sessões terminou."));
    telas::add(
        "boas-vindas", "falhou",
        [](telas::Context&) {
            return welcome(WelcomeProgress::of(
                std::nullopt, 0,
                S::failed(QStringLiteral("a nuvem respondeu 500: Internal Server Error"))));
        },
        QStringLiteral("A nuvem respondeu com um erro do lado dela (HTTP 500)."));
    telas::add("boas-vindas", "sem-conexao", [](telas::Context&) {
        return welcome(WelcomeProgress::of(std::nullopt, 0,
                                           S::offline(QStringLiteral("Sem conexão com a nuvem."))));
    });
}
