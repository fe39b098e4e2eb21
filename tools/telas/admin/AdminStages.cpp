// The administration tab in the main window: the console locked behind the second login step
// (with the enrolment's QR code and secret, made up here), the accounts list, a search that
// finds nobody, one account's detail, the application settings (and one just saved), the audit
// log and the invitations. The console talks to a made-up backend on loopback
// (account/StagedCloud.h), so every page shows what it read through its own calls. A name and an
// audit detail with markup in them show as plain text. The viewing banner of another account's copy
// is the shell's "inicio.vendo-outra-conta".
#include <QVBoxLayout>

#include "Telas.h"
#include "ZavoraUI/admin/AccountsTable.h"
#include "ZavoraUI/admin/AdminConsole.h"
#include "ZavoraUI/admin/AdminView.h"
#include "ZavoraUI/admin/SecondFactorPage.h"
#include "ZavoraUI/admin/UsersPage.h"
#include "ZavoraUI/kit/HeaderBox.h"
#include "ZavoraUI/shell/RootState.h"
#include "ZavoraUI/shell/RootView.h"
#include "account/StagedCloud.h"
#include "cloud/CloudSync.h"
#include "downloads/DownloadsStore.h"
#include "support/Settings.h"

using namespace zavora;
using telas::StagedCloud;

namespace {

// In 64 bits, because the Pro limit of 5120 * MB does not fit in 32.
constexpr qint64 MB = 1048576;

// One row of the account list as JSON. `i` gives the last two digits of the id, so 10 ends in
// "9a10"; a null name or last login becomes a JSON null instead of a quoted text.
QByteArray user(int i, const char* email, const char* name, const char* plan, const char* role,
                bool disabled, qint64 records, qint64 bytes, const char* lastLogin,
                bool confirmed = true) {
    // Each arg() fills the lowest number still open, so the calls below must follow the numbers
    // and not the places in the text: %14 stands near the front but is filled last, and one call
    // fills both %13. Sessions and files are derived from the records by whole division: 1284
    // records give 32 sessions and 214 files, 45 give 1 and 7.
    return QStringLiteral(R"({"usuario":"6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a%1","email":"%2",)"
                          R"("confirmado":%14,)"
                          R"("nome":%3,"plano":"%4","papel":"%5","desativado":%6,)"
                          R"("segunda_etapa":%7,"sessoes":%8,"registros":%9,"arquivos":%10,)"
                          R"("bytes":%11,"limite_bytes":%12,"criado":"2023-08-14T09:30:00Z",)"
                          R"("ultimo_login":%13,"ultimo_sync":%13})")
        .arg(i, 2, 10, QLatin1Char('0'))
        .arg(QString::fromUtf8(email))
        .arg(name ? QStringLiteral("\"%1\"").arg(QString::fromUtf8(name)) : QStringLiteral("null"))
        .arg(QString::fromLatin1(plan), QString::fromLatin1(role))
        .arg(disabled ? "true" : "false")
        .arg(QString::fromLatin1(role) == QLatin1String("admin") ? "true" : "false")
        .arg(records / 40)
        .arg(records)
        .arg(records / 6)
        .arg(bytes)
        .arg(QString::fromLatin1(plan) == QLatin1String("pro") ? 5120 * MB : 500 * MB)
        .arg(lastLogin ? QStringLiteral("\"%1\"").arg(QString::fromLatin1(lastLogin))
                       : QStringLiteral("null"))
        .arg(confirmed ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

// The rows cover the cases a table has to cope with: markup in a name, a disabled account that has
// not logged in, a missing name beside a last login that is no date ("ontem"), and an unconfirmed
// address. The first row has the id and e-mail of the signed-in administrator.
QByteArray users() {
    const QList<QByteArray> rows = {
        user(10, "ana.ribeiro@kart.example", "Ana Ribeiro", "pro", "admin", false, 1284, 4710 * MB,
             "2024-03-07T16:58:00Z"),
        user(11, "bruno.tavares@kart.example", "Bruno Tavares", "gratis", "usuario", false, 312,
             188 * MB, "2024-03-06T21:12:00Z"),
        user(12, "carla.menezes@kart.example", "Carla Menezes", "pro", "usuario", false, 2210,
             3120 * MB, "2024-03-07T11:40:00Z"),
        user(13, "diego@equipe-rapida.example", "<b>Equipe</b> Rápida", "gratis", "usuario", false,
             45, 12 * MB, "2024-02-28T08:05:00Z"),
        user(14, "elisa.prado@kart.example", "Elisa Prado", "gratis", "usuario", true, 0, 0,
             nullptr),
        user(15, "fabio.lima@kart.example", nullptr, "gratis", "usuario", false, 97, 41 * MB,
             "ontem"),
        user(16, "gabriela.sousa@kart.example", "Gabriela Sousa", "pro", "usuario", false, 876,
             1630 * MB, "2024-03-05T19:22:00Z"),
        user(17, "heitor.campos@kart.example", "Heitor Campos", "gratis", "usuario", false, 154,
             77 * MB, "2024-03-01T14:00:00Z"),
        user(18, "ines.conceicao@kart.example", "Inês Conceição", "gratis", "usuario", false, 0, 0,
             nullptr, false),
    };
    return '[' + rows.join(',') + ']';
}

// Entries run from the newest to the oldest. The account ids ending in 12 and 14 are those of
// Carla and Elisa in users(), so the log agrees with the list. Some entries have no account at
// all, one detail holds markup, and the last one's time is not a date.
QByteArray audit() {
    return QByteArrayLiteral(
        R"([{"id":9,"em":"2024-03-07T17:01:00Z","admin_email":"ana.ribeiro@kart.example",)"
        R"("acao":"definir_plano","conta":"6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a12",)"
        R"("conta_email":"carla.menezes@kart.example","detalhe":{"plano":"pro"}},)"
        R"({"id":8,"em":"2024-03-07T16:59:00Z","admin_email":"ana.ribeiro@kart.example",)"
        R"("acao":"config_salvar","detalhe":{"chave":"aviso_texto","valor":"<i>Pista</i> fechada"}},)"
        R"({"id":7,"em":"2024-03-06T10:15:00Z","admin_email":"ana.ribeiro@kart.example",)"
        R"("acao":"desativar","conta":"6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a14",)"
        R"("conta_email":"elisa.prado@kart.example","detalhe":{}},)"
        R"({"id":6,"em":"2024-03-05T09:00:00Z","admin_email":"ana.ribeiro@kart.example",)"
        R"("acao":"convidar","detalhe":{"email":"joao.pereira@kart.example"}},)"
        R"({"id":5,"em":"sem data","admin_email":"ana.ribeiro@kart.example",)"
        R"("acao":"listar_usuarios","detalhe":{}}])");
}

// One invitation still open (`usado` is null) and one already used. The open one matches the
// "convidar" entry of audit() in address and time.
QByteArray invites() {
    return QByteArrayLiteral(
        R"([{"email":"joao.pereira@kart.example","criado":"2024-03-05T09:00:00Z","usado":null},)"
        R"({"email":"karina.alves@kart.example","criado":"2024-02-20T15:30:00Z",)"
        R"("usado":"2024-02-21T08:12:00Z"}])");
}

// Numbers are given as text here. The two limits, 500 and 5120 MB, are the ones user() gives to
// the free and the Pro accounts, so keep them in step.
QByteArray config() {
    return QByteArrayLiteral(
        R"({"aviso_texto":"Manutenção do servidor sábado às 22h.","aviso_cor":"laranja",)"
        R"("versao_minima":"1.4.0","limite_gratis_mb":"500","limite_pro_mb":"5120"})");
}

// The states to picture. `users`, `noMatch` and `detail` share one section of the console, as do
// `config` and `saved`; the rest have one each.
enum class Page { locked, users, noMatch, detail, config, saved, audit, invites };

// Builds the main window on the administration tab over a signed-in store, then brings the console
// to the wanted state through its own calls. The host owns the responder, the view and the store,
// so the page keeps working after the return.
std::unique_ptr<QWidget> console(telas::Context& ctx, Page page) {
    auto host = std::make_unique<QWidget>();
    auto* store = new DownloadsStore(SessionStorage(ctx.home.filePath(QStringLiteral("Zavora"))),
                                     DownloadsStore::Clients{});
    store->refreshOnOpen = false;
    auto* backend = new StagedCloud(host.get());
    // Each page is signed in as an administrator; `locked` differs in that its login has not
    // passed the second step.
    QByteArray profile = StagedCloud::profile(QStringLiteral("pro"), 4710 * MB, 5120 * MB,
                                              QStringLiteral("admin"), page != Page::locked);
    // Puts the settings into the profile, which is where the responder sends them from. The match
    // is on exact text: if profile() wrote a space after the colon, nothing would be replaced and
    // the settings pages would have no values to show.
    profile.replace("\"config\":{}", "\"config\":" + config());
    backend->answers.insert(QStringLiteral("meu_perfil"), profile);
    backend->answers.insert(QStringLiteral("admin_usuarios"), users());
    backend->answers.insert(QStringLiteral("admin_auditoria_ler"), audit());
    backend->answers.insert(QStringLiteral("admin_convites"), invites());
    // Accepts the save without storing anything; a later profile call would still return the
    // values of config().
    backend->answers.insert(QStringLiteral("admin_config_salvar"), "{}");
    // All answers are listed by now, because signing in runs the event loop and requests may go
    // out from this point on.
    backend->signIn(*store);

    RootView::Options options;
    options.tab = MainTab::admin;
    options.settings = &ctx.settings;
    auto* view = new RootView(*store, options, host.get());
    // After the view in the host's child list, so that it is deleted after the view that refers to
    // it.
    store->setParent(host.get());
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    auto* admin = qobject_cast<AdminView*>(view->currentDetail());
    // If the tab shows something other than the administration view, there is no console to drive
    // and the window is pictured as it is.
    if (!admin) return host;
    AdminConsole& c = admin->console();
    switch (page) {
        case Page::locked:
            // The click asks the responder for a new authenticator; the picture waits for the
            // reply, since the QR code and the secret come with it.
            admin->secondFactor()->enrolButton()->click();
            StagedCloud::wait([admin] { return admin->secondFactor()->showsEnrollment(); });
            break;
        case Page::users:
        case Page::noMatch:
        case Page::detail:
            // Both halves are needed: the list starts out empty, and a filled list may still have
            // a request under way. No section is chosen here, unlike in the cases below, as the
            // accounts are where the console opens.
            StagedCloud::wait([&c] { return !c.users().isEmpty() && !c.busy(); });
            // None of the names or addresses in users() contains "joaquim", so the search ends
            // with no rows.
            if (page == Page::noMatch) c.setSearch(QStringLiteral("joaquim"));
            if (page == Page::detail) {
                AccountsTable* table = admin->usersPage()->table();
                // Looks the account up by its address through the table's own rows, so the choice
                // does not depend on how the table orders them. One address in users() starts with
                // "carla".
                for (int r = 0; r < table->model()->rowCount(); ++r) {
                    if (table->userAt(r).email.startsWith(QLatin1String("carla")))
                        c.setSelected(table->userAt(r));
                }
            }
            break;
        case Page::config:
        case Page::saved:
            view->state().setAdminSection(AdminSection::config);
            // The values have to be in before the save below, which takes up one of them by its
            // key.
            StagedCloud::wait([&c] { return !c.configValues().isEmpty() && !c.busy(); });
            if (page == Page::saved) {
                c.saveSetting(QStringLiteral("aviso_texto"));
                // The saved mark appears once the reply has come, so the wait is for the console's
                // list of saved settings and not just for the click to go through.
                StagedCloud::wait([&c] { return !c.savedSettings().isEmpty() && !c.busy(); });
            }
            break;
        case Page::audit:
            view->state().setAdminSection(AdminSection::audit);
            // Changing the section starts the reading; without the wait the picture would show the
            // page before its entries.
            StagedCloud::wait([&c] { return !c.audit().isEmpty() && !c.busy(); });
            break;
        case Page::invites:
            view->state().setAdminSection(AdminSection::invites);
            StagedCloud::wait([&c] { return !c.invites().isEmpty() && !c.busy(); });
            break;
    }
    // The results of the waits are not looked at: if one runs out of time, the page is pictured in
    // whatever state it has reached.
    return host;
}

}  // namespace

VELMORA_TELAS(adminStages) {
    const QList<QPair<const char*, Page>> pages = {
        {"bloqueado", Page::locked},
        {"contas", Page::users},
        {"contas-sem-resultado", Page::noMatch},
        {"detalhe", Page::detail},
        {"configuracao", Page::config},
        {"configuracao-salva", Page::saved},
        {"auditoria", Page::audit},
        {"convites", Page::invites},
    };
    for (const auto& [name, page] : pages) {
        // Copied out of the structured binding, which a C++17 lambda cannot capture, and then held
        // by value because the builder runs after the loop is gone.
        const Page p = page;
        telas::add("admin", QString::fromLatin1(name),
                   [p](telas::Context& ctx) { return console(ctx, p); });
    }
}
