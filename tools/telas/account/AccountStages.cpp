// The account section of the settings page in each of its states (demo mode, no backend set up,
// signed out, signed in on the free plan, signed in on Pro with the space nearly full and the
// "Admin" pill), the deletion panel open, a new password asking the authenticator's code in place
// (the account has one and this login has not passed it), and the sync indicator: the ring in each
// badge side by side, and the summary of each badge. The signed-in states talk to a made-up backend
// on loopback (StagedCloud.h); the summaries are given their facts.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Telas.h"
#include "ZavoraUI/account/AccountRows.h"
#include "ZavoraUI/account/SignedInRows.h"
#include "ZavoraUI/account/SyncRing.h"
#include "ZavoraUI/account/SyncSummary.h"
#include "ZavoraUI/kit/Fonts.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/kit/PanelPieces.h"
#include "ZavoraUI/shell/ConfigPage.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"
#include "account/StagedCloud.h"
#include "cloud/CloudSync.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "downloads/DownloadsStore.h"
#include "support/MemoryPasswordStore.h"
#include "support/Settings.h"

using namespace zavora;
using telas::StagedCloud;

namespace {

// Typed as qint64 so that products stay in 64 bits: 5120 * MB is 5368709120, more than a 32-bit
// int can hold.
constexpr qint64 MB = 1048576;

// One value per picture of the settings page. `deleting` and `secondStep` are signed in on the
// free plan like `free`, and differ in what accountPage() does to the page once it is built.
enum class Account { demo, noCloud, signedOut, free, proFull, deleting, secondStep };

// The settings page on its account section over a store of the picture's home, owning both.
std::unique_ptr<QWidget> accountPage(telas::Context& ctx, Account kind) {
    // The host ends up owning everything made below, so the returned widget is all the renderer
    // has to keep. The store starts as a plain pointer because it must outlive the view; it joins
    // the host further down.
    auto host = std::make_unique<QWidget>();
    DownloadsStore* store = nullptr;
    if (kind == Account::demo) {
        auto dash = std::make_shared<MockDashClient>(MockDashData::device(),
                                                     MockDashData::sessions(), false, 0.0);
        // release() gives up the smart pointer's ownership, so both branches leave a plain pointer
        // that the host takes over later.
        store = DownloadsStore::mock(ctx.home.filePath(QStringLiteral("Zavora (Mock)")), dash)
                    .release();
    } else {
        store = new DownloadsStore(SessionStorage(ctx.home.filePath(QStringLiteral("Zavora"))),
                                   DownloadsStore::Clients{});
    }
    store->refreshOnOpen = false;
    // Made for every kind, also where no driver is pointed at it. As a child of the host it goes
    // on answering after this builder has returned, for as long as the page lives.
    auto* backend = new StagedCloud(host.get());
    // A store without a sync driver skips the whole block, and so does `noCloud`, whose driver is
    // left without a configuration.
    if (CloudSync* cloud = store->cloud(); cloud && kind != Account::noCloud) {
        if (kind == Account::signedOut) {
            // The driver gets an address to talk to but an empty password store, so it finds no
            // session there and stays signed out.
            cloud->use(std::make_shared<MemoryPasswordStore>(),
                       CloudConfig{QUrl(backend->base()), QStringLiteral("chave")});
        } else {
            // Answers have to be in place before signIn(), which asks for the profile at once. The
            // Pro figures give 4710 of 5120 MB, about 92% full; the free ones give 212 of 500 MB,
            // about 42%.
            backend->answers.insert(
                QStringLiteral("meu_perfil"),
                kind == Account::proFull
                    ? StagedCloud::profile(QStringLiteral("pro"), 4710 * MB, 5120 * MB,
                                           QStringLiteral("admin"), true)
                    : StagedCloud::profile(QStringLiteral("gratis"), 212 * MB, 500 * MB));
            if (kind == Account::secondStep) {
                // An authenticator enrolled; this login has not passed it, so a new password is
                // refused until the code is typed.
                backend->answers.insert(
                    QStringLiteral("user"),
                    R"({"id":"6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10","factors":[{"id":)"
                    R"("0b7c6d2e-1f3a-4c5b-9d8e-7f6a5b4c3d2e","friendly_name":"Velmora",)"
                    R"("status":"verified","factor_type":"totp"}]})");
                // The key is the method, a space and the last part of the path, so the PUT that
                // changes the password gets the 403 while a GET of the same "user" call still
                // receives the factors above.
                backend->refusals.insert(
                    QStringLiteral("PUT user"),
                    {403, R"({"error_code":"insufficient_aal","msg":"confirme a segunda etapa )"
                          R"(de login antes de trocar a senha"})"});
            }
            // Runs the event loop until the profile has arrived (or two seconds have passed), so
            // the view built below starts from a signed-in store.
            backend->signIn(*store);
        }
    }
    // Written before the RootView exists, because the view receives these same settings through
    // its options and has to find the account section chosen in them.
    ctx.settings.setValue(ConfigSections::storageKey,
                          ConfigSections::rawValue(ConfigSection::account));
    RootView::Options options;
    options.tab = MainTab::config;
    options.settings = &ctx.settings;
    auto* view = new RootView(*store, options, host.get());
    // Parented after the view on purpose: Qt deletes children in the order they were added, so the
    // view, which refers to the store, goes first.
    store->setParent(host.get());
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    if (kind == Account::deleting) {
        if (auto* rows = view->findChild<SignedInRows*>()) {
            rows->deleteButton()->click();
            rows->typedEmailEdit()->setText(QStringLiteral("ana.ribeiro@kart"));
        }
    }
    if (kind == Account::secondStep) {
        if (auto* rows = view->findChild<SignedInRows*>()) {
            // What the login has passed is unknown until the responder's answer about the user is
            // read. The password is saved after that, so the refusal meets a page that already
            // knows of the authenticator.
            StagedCloud::wait(
                [rows] { return rows->secondStep() != AccountRules::SecondStep::unknown; });
            rows->passwordButton()->click();
            rows->passwordEdit()->setText(QStringLiteral("senhanova456"));
            rows->savePasswordButton()->click();
            // The click sends the PUT and returns before the reply. Waiting for both conditions
            // pictures the code field after the 403 was handled, not the busy moment before it.
            StagedCloud::wait([rows] { return rows->askingCode() && !rows->busy(); });
        }
    }
    return host;
}

// A badge with the facts that lead to it. `name` points to a string literal and serves twice: as
// the caption under the ring and as the end of the summary's stage name.
struct BadgeCase {
    CloudSyncBadge badge;
    const char* name;
    SyncFacts facts;
};

// Builds the cases around the given time, so a picture's relative times do not depend on the
// clock. With "now" at 14:05:00 the last sync is 13:58:00 and the next attempt, set just for the
// offline and error cases, is 14:05:45.
QList<BadgeCase> badgeCases(const QDateTime& now) {
    const auto facts = [&](CloudSyncBadge b, CloudSyncState s, qint64 pending, qint64 missing,
                           bool next) {
        SyncFacts f;
        f.badge = b;
        f.state = s;
        f.pending = pending;
        f.missingFiles = missing;
        f.lastSync = now.addSecs(-420);
        if (next) f.nextAttempt = now.addSecs(45);
        return f;
    };
    using S = CloudSyncState;
    return {
        {CloudSyncBadge::upToDate, "em-dia", facts(CloudSyncBadge::upToDate, S::idle(), 0, 0, false)},
        {CloudSyncBadge::syncing, "sincronizando",
         facts(CloudSyncBadge::syncing, S::syncing(), 3, 2, false)},
        {CloudSyncBadge::pending, "pendente",
         facts(CloudSyncBadge::pending, S::idle(), 1, 0, false)},
        {CloudSyncBadge::offline, "sem-conexao",
         facts(CloudSyncBadge::offline, S::offline(QStringLiteral("Sem conexão com a internet.")),
               1, 0, true)},
        {CloudSyncBadge::error, "erro",
         facts(CloudSyncBadge::error,
               S::failed(QStringLiteral("O servidor não respondeu. Tentando de novo em breve.")),
               2, 0, true)},
    };
}

// The ring of every badge, each over its name, on the rail's colour.
std::unique_ptr<QWidget> rings(telas::Context& ctx) {
    auto host = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(host.get());
    row->setContentsMargins(40, 40, 40, 40);
    row->setSpacing(32);
    for (const BadgeCase& c : badgeCases(ctx.now)) {
        // Made without a parent; addLayout() below hands it to the row, which then owns it.
        auto* column = new QVBoxLayout;
        column->setSpacing(8);
        auto* ring = new SyncRing(host.get());
        ring->setBadge(c.badge);
        ring->setFixedSize(40, 40);
        column->addWidget(ring, 0, Qt::AlignHCenter);
        column->addWidget(new ToneLabel(QString::fromLatin1(c.name), Fonts::label, QFont::Normal,
                                        ToneLabel::Tone::secondary, host.get()),
                          0, Qt::AlignHCenter);
        row->addLayout(column);
    }
    // Takes up the spare width, so the rings stay together at the left however wide the picture
    // is.
    row->addStretch(1);
    return host;
}

std::unique_ptr<QWidget> summary(const BadgeCase& c) {
    auto host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(40, 40, 40, 40);
    auto* card = new CardBox(host.get());
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(0, 0, 0, 0);
    auto* s = new SyncSummary(nullptr, card);
    // The facts are handed in directly, so no store, responder or waiting is needed for these
    // pictures.
    s->setFacts(c.facts);
    inside->addWidget(s);
    // The alignment keeps the card at its own size in the corner instead of letting the layout
    // stretch it over the picture.
    layout->addWidget(card, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    return host;
}

}  // namespace

VELMORA_TELAS(accountStages) {
    const QList<QPair<const char*, Account>> states = {
        {"demonstracao", Account::demo},
        {"sem-nuvem", Account::noCloud},
        {"sem-login", Account::signedOut},
        {"gratis", Account::free},
        {"pro-quase-cheio", Account::proFull},
        {"excluindo", Account::deleting},
        {"senha-segunda-etapa", Account::secondStep},
    };
    for (const auto& [name, kind] : states) {
        // A plain copy, since C++17 does not let a lambda capture a structured binding. It is
        // captured by value because the builder runs long after this loop has ended.
        const Account k = kind;
        telas::add("conta", QString::fromLatin1(name),
                   [k](telas::Context& ctx) { return accountPage(ctx, k); });
    }
    telas::add("sincronia", "aneis", [](telas::Context& ctx) { return rings(ctx); });
    // Called here for the names alone. The null date makes the times in the facts invalid, which
    // does no harm because each builder makes its cases again from ctx.now.
    for (const BadgeCase& c : badgeCases(QDateTime())) {
        const QString name = QString::fromLatin1(c.name);
        telas::add("sincronia", QStringLiteral("resumo-") + name,
                   [name](telas::Context& ctx) {
                       for (const BadgeCase& b : badgeCases(ctx.now))
                           if (QString::fromLatin1(b.name) == name) return summary(b);
                       // Not reached while the names come from the same badgeCases(); it gives the
                       // lambda a value to return on every path.
                       return std::unique_ptr<QWidget>(new QWidget);
                   });
    }
}
