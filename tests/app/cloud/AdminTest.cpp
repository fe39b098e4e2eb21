// The administrator API and mirror. Against the stand-in: an administrator who passed the second
// factor manages accounts and opens a read-only copy of another account (records and files
// arrive, the copy refuses writes and sync, closing removes it). Against scripted peers: pages
// that never end, files that cannot be fetched, a login lost half-way. And the copy's folder
// rules: only UUID account ids, never a linked or foreign cache root, removal that never follows
// a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "../qt_print.h"
#include "Accounts.h"
#include "Driver.h"
#include "cloud/AdminApi.h"
#include "cloud/AdminMirror.h"
#include "cloud/CloudLogin.h"

using namespace zavora;
using namespace cloudtest;

namespace {

// The drivers made here hold plain pointers to `clock` and `net`. A test keeps its drivers in
// local variables, which are destroyed before the fixture's members, so the pointers stay valid.
class Admin : public ::testing::Test {
protected:
    FakeClock clock{QDateTime::currentDateTimeUtc()};
    RecordingNetwork net;
    Library adminLibrary;
    Fakes fakes;
    QTemporaryDir caches;
    // Only the path is set, two levels below the temporary folder. Nothing is created there, so a
    // test can check whether open() made the root. It has to be declared after `caches`, from
    // which it is built.
    QString cacheRoot = caches.filePath("Velmora/admin");

    // Makes a client without signing it in. Whether it has a login depends on what the caller put
    // in `store` under the base address of `config`.
    std::unique_ptr<CloudSync> driver(Library& library, const CloudConfig& config,
                                      std::shared_ptr<WiFiPasswordStore> store) {
        auto d =
            std::make_unique<CloudSync>(library.bank, library.root(), config, store, &clock, &net);
        d->setWatchers(fakes.watchers());
        return d;
    }

    // A signed-in account on the stand-in; an administrator past the second factor if asked.
    std::unique_ptr<CloudSync> account(Library& library, bool admin, QString* email = nullptr) {
        // Each account gets a password store of its own, so an administrator and a plain user can
        // be signed in side by side in one test.
        auto d =
            driver(library, Backend::shared().config(), std::make_shared<MemoryPasswordStore>());
        const QString address = uniqueEmail(admin ? "admin" : "piloto");
        if (email) *email = address;
        // False is the expected answer before the e-mailed code is confirmed. The tests read
        // session() without a check, so they rely on the confirmation below having signed the
        // account in.
        EXPECT_FALSE(run(d->createAccount(address, kPassword)));
        run(d->confirm(address, codeFor(address), CodeKind::signUp));
        if (admin) {
            Backend::promote(address.toStdString());
            const TotpEnrollment e = run(d->enrollTotp("Velmora"));
            run(d->verifyTotp(e.factorID,
                              QString::fromStdString(Backend::totp(e.secret.toStdString()))));
            EXPECT_TRUE(d->profile() && d->profile()->isAdmin() && d->profile()->secondFactor);
        }
        return d;
    }
};

// A library with one session file and its record, synchronised to its account.
QByteArray putFile(Library& library, CloudSync& d, const QString& path, const QByteArray& bytes) {
    // `path` is relative to the library's root and may name folders that do not exist yet.
    QDir(library.root()).mkpath(QFileInfo(library.root() + "/" + path).path());
    QFile f(library.root() + "/" + path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    // The digest of the content is the record's id, and it is also the value returned to the
    // caller.
    const QString sha = LocalDatabase::sha256(bytes);
    const QString name = QFileInfo(path).fileName();
    // Name and path go into the JSON unescaped, so they must hold no quotes or backslashes. Both
    // are filled in by one arg() call, so a percent sign in the name is not taken for a
    // placeholder.
    library.bank->put(
        LocalDatabase::Collection::files,
        {LocalDatabase::Item(
            sha, QStringLiteral(R"({"name":"%1","path":"%2"})").arg(name, path).toUtf8())});
    library.bank->put(LocalDatabase::Collection::sessions,
                      {LocalDatabase::Item("9#" + name, R"({"pista":"Interlagos"})")});
    // The cycle has to finish without error: the mirror reads from the cloud, so a record or file
    // left only on this disk would never reach the copy.
    const auto end = run(d.cycle(std::nullopt));
    EXPECT_TRUE(end && end->state == 0);
    return sha.toUtf8();
}

// Builds one entry of a page of changes. `json` is placed as an object, without quotes, and the
// three values are filled in at once so that text inside one is not expanded by another.
QByteArray change(const QString& collection, const QString& id, const QString& json) {
    return QStringLiteral(R"({"c":"%1","id":"%2","criado":1,"apagado":null,"campos":%3})")
        .arg(collection, id, json)
        .toUtf8();
}

}  // namespace

TEST_F(Admin, AnAdministratorManagesAccountsConfigurationInvitesAndReadsTheAudit) {
    auto admin = account(adminLibrary, true);
    Library other;
    QString email;
    auto user = account(other, false, &email);
    const QString id = user->session()->userID;
    // The API object works through the administrator's client by plain pointer, so the client has
    // to stay alive as long as it is used.
    const AdminApi api(admin.get());

    const QList<AdminUser> users = run(api.users());
    EXPECT_TRUE(std::any_of(users.begin(), users.end(),
                            [&](const AdminUser& u) { return u.id == id && u.email == email; }));
    EXPECT_GE(AdminSummary(users).accounts, 2);
    // A plain user is refused with the backend's own text.
    EXPECT_EQ(failureOf(AdminApi(user.get()).users()),
              CloudError::refused(QStringLiteral("só administradores podem fazer isso")));

    run(api.setPlan(id, "pro", std::nullopt));
    run(api.setRole(id, "admin"));
    // Each change is read back from the backend, since the calls themselves return nothing that is
    // checked here.
    AdminUser row = run(api.user(id));
    EXPECT_EQ(row.planLabel(), QStringLiteral("Pro"));
    EXPECT_TRUE(row.isAdmin());
    run(api.setDisabled(id, true));
    EXPECT_TRUE(run(api.user(id)).disabled);
    run(api.setDisabled(id, false));
    EXPECT_FALSE(run(api.user(id)).disabled);

    run(api.saveConfig("aviso_texto", "Pista fechada amanhã"));
    // Only the text was saved; the colour is expected to be there without having been set in this
    // test.
    EXPECT_EQ(admin->generalNotice(), (GeneralNotice{"Pista fechada amanhã", "laranja"}));
    EXPECT_EQ(failureOf(api.saveConfig("cadastro", "talvez")).kind(), CloudError::Kind::refused);
    run(api.saveConfig("aviso_texto", ""));

    // Typed with spaces, capitals and a tab, the address is expected back trimmed and in lower
    // case. Cancelling below uses that stored form.
    run(api.invite("  Convidado@Kart.Example\t"));
    auto invites = run(api.invites());
    EXPECT_TRUE(std::any_of(invites.begin(), invites.end(), [](const InviteRow& i) {
        return i.email == QStringLiteral("convidado@kart.example");
    }));
    run(api.cancelInvite("convidado@kart.example"));
    invites = run(api.invites());
    EXPECT_FALSE(std::any_of(invites.begin(), invites.end(), [](const InviteRow& i) {
        return i.email == QStringLiteral("convidado@kart.example");
    }));

    // The entry looked for was left by setPlan above, so the audit has to be read after the
    // changes.
    const QList<AuditEntry> audit = run(api.audit(id, 200));
    ASSERT_FALSE(audit.isEmpty());
    EXPECT_TRUE(std::any_of(audit.begin(), audit.end(), [](const AuditEntry& a) {
        return a.label() == QStringLiteral("Mudou o plano");
    }));
}

TEST(AdminPlanEnd, ADateAsTheConsoleWritesItBecomesTheBackendsFormAnythingElseIsRefused) {
    // The day is passed in, so the results do not depend on when the test runs.
    const QDate today(2026, 12, 18);
    const struct {
        const char* typed;
        const char* sent;    // the backend's text, or nullptr when refused
        // Each row fills exactly one of `sent` and `why`. The pointer leads to the program's own
        // text, so a change of wording needs no change here.
        const QString* why;  // the refusal's text
    } cases[] = {
        {"31/12/2026", "2026-12-31", nullptr},
        {" 1/2/2027\t", "2027-02-01", nullptr},
        {"2027-03-04", "2027-03-04", nullptr},
        {"18/12/2026", "2026-12-18", nullptr},
        {"29/02/2028", "2028-02-29", nullptr},
        {"17/12/2026", nullptr, &CloudText::planEndPast},
        {"2001-01-01", nullptr, &CloudText::planEndPast},
        {"29/02/2027", nullptr, &CloudText::planEndInvalid},
        {"12/31/2026", nullptr, &CloudText::planEndInvalid},
        {"31-12-2026", nullptr, &CloudText::planEndInvalid},
        {"2027-3-4", nullptr, &CloudText::planEndInvalid},
        {"31/12/26", nullptr, &CloudText::planEndInvalid},
        {"amanhã", nullptr, &CloudText::planEndInvalid},
        {"٣١/١٢/٢٠٢٦", nullptr, &CloudText::planEndInvalid},
    };
    // Slashes mean day first: 1/2/2027 is 1 February, and 12/31/2026 is refused, not reread with
    // the month first. One digit is enough with slashes, but 2027-3-4 is refused. Today is still a
    // valid end and yesterday is past. 29 February passes in 2028, a leap year, and fails in 2027.
    // Digits of another script are refused.
    for (const auto& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        if (c.sent) {
            EXPECT_EQ(AdminApi::planEnd(typed, today), QString::fromUtf8(c.sent)) << c.typed;
            continue;
        }
        try {
            const QString sent = AdminApi::planEnd(typed, today);
            // Recorded without leaving the function, so the remaining rows still run.
            ADD_FAILURE() << c.typed << " became " << sent.toStdString();
        } catch (const CloudError& e) {
            EXPECT_EQ(e, CloudError::refused(*c.why)) << c.typed;
        }
    }
}

TEST_F(Admin, APlanEndIsStoredAsADateAndATextThatIsNoDateNeverLeaves) {
    auto admin = account(adminLibrary, true);
    Library other;
    auto user = account(other, false);
    const QString id = user->session()->userID;
    const AdminApi api(admin.get());

    // The typed form goes in and the stored form comes out: 31/12/2099 is read back as 2099-12-31.
    run(api.setPlan(id, "pro", QStringLiteral("31/12/2099")));
    EXPECT_EQ(run(api.user(id)).planUntil, QStringLiteral("2099-12-31"));
    // Refused here, before the backend: the account keeps its plan and end date.
    EXPECT_EQ(failureOf(api.setPlan(id, "gratis", QStringLiteral("30/02/2099"))),
              CloudError::refused(CloudText::planEndInvalid));
    // A real date that has passed, unlike 30 February above, so the refusal has a different text.
    EXPECT_EQ(failureOf(api.setPlan(id, "gratis", QStringLiteral("01/01/2001"))),
              CloudError::refused(CloudText::planEndPast));
    // Both refused calls asked for another plan. Finding the old plan and the old date shows that
    // neither half of the change was applied.
    AdminUser row = run(api.user(id));
    EXPECT_EQ(row.plan, QStringLiteral("pro"));
    EXPECT_EQ(row.planUntil, QStringLiteral("2099-12-31"));
    // A blank end date is no end date.
    run(api.setPlan(id, "pro", QStringLiteral("  ")));
    // The blank text replaced a stored date, so the end is cleared and not just left as it was.
    EXPECT_EQ(run(api.user(id)).planUntil, std::nullopt);
}

TEST_F(Admin, ARowThatCannotBeFetchedIsAFailureNotABlankRow) {
    // Nothing listens on this port, so the connection itself fails and no backend answer is
    // involved.
    const CloudConfig closed{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())), "pk"};
    auto store = std::make_shared<MemoryPasswordStore>();
    // The stored login has to match the base address. With it the client counts as signed in, and
    // the failure below comes from the network and not from a missing login.
    store->set(sessionText(), closed.base());
    auto d = driver(adminLibrary, closed, store);
    const CloudError e = failureOf(AdminApi(d.get()).user("6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10"));
    EXPECT_EQ(e.kind(), CloudError::Kind::offline);
    d.reset();
    // Without a client there is no login to use, and the call has to end as unauthorized before it
    // touches the null pointer.
    EXPECT_EQ(failureOf(AdminApi(nullptr).users()).kind(), CloudError::Kind::unauthorized);
}

TEST_F(Admin, TheMirrorCopiesAnotherAccountReadOnlyAndClosingRemovesIt) {
    auto admin = account(adminLibrary, true);
    Library other;
    auto user = account(other, false);
    // The text is 18 bytes in UTF-8, so the file is 90,000 bytes long. A download cut short would
    // fail the comparison below.
    const QByteArray bytes = QByteArray("sessão de treino ").repeated(5000);
    putFile(other, *user, "MyChron - Kart/2024-05-01/a_0001.xrz", bytes);
    const QString id = user->session()->userID;

    QStringList progress;
    // open() fetches the pages of records first, because they name the files to fetch, then the
    // files, and reports both through the callback.
    const AdminMirror::Copy copy = run(AdminMirror::open(AdminApi(admin.get()), cacheRoot, id,
                                                         [&](const QString& t) { progress << t; }));
    EXPECT_EQ(copy.folder, QDir(cacheRoot).filePath(id));
    EXPECT_EQ(copy.missing, 0);
    EXPECT_EQ(progress, (QStringList{"Registros: página 1", "Arquivos: 1 de 1 (a_0001.xrz)"}));
    QFile file(copy.folder + "/MyChron - Kart/2024-05-01/a_0001.xrz");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(cacheRoot).constData(), &st), 0);
    // No permission for group or others: the folder holds another person's data. lstat looks at
    // the root itself, so a link there would not pass with the mode of its target.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The copy opens with the ordinary client, holds the records and refuses writes and sync.
    const auto db = LocalDatabase::open(copy.folder);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->list(LocalDatabase::Collection::sessions).size(), 1u);
    try {
        // The refusal comes from the database opened on the folder, so it holds for code that
        // knows nothing about the mirror.
        db->put(LocalDatabase::Collection::drivers, {LocalDatabase::Item("x", "{}")});
        ADD_FAILURE() << "a write on the copy went through";
    } catch (const LocalDatabase::Failure& f) {
        EXPECT_EQ(f.code, 6u);
        EXPECT_EQ(f.message, QStringLiteral("cópia do admin: somente leitura"));
    }
    auto store = std::make_shared<MemoryPasswordStore>();
    // A login and a reachable backend are both supplied, so nothing but the copy's own mark can be
    // what stops the cycle.
    store->set(sessionText(), Backend::shared().config().base());
    CloudSync onCopy(db, copy.folder, Backend::shared().config(), store, &clock, &net);
    EXPECT_FALSE(run(onCopy.cycle(std::nullopt)).has_value());
    EXPECT_EQ(onCopy.state(), CloudSyncState::failed("cópia do admin: não sincroniza"));

    // Opening again continues from the copy's cursor: nothing is fetched twice.
    progress.clear();
    EXPECT_EQ(run(AdminMirror::open(AdminApi(admin.get()), cacheRoot, id,
                                    [&](const QString& t) { progress << t; }))
                  .missing,
              0);
    // There is no line for a file this time: the page brought no change that would call for a
    // download.
    EXPECT_EQ(progress, QStringList{"Registros: página 1"});

    // Only this account's folder goes. The root stays, since it can hold copies of other accounts.
    AdminMirror::close(cacheRoot, id);
    EXPECT_FALSE(QFileInfo::exists(copy.folder));
    EXPECT_TRUE(QFileInfo(cacheRoot).isDir());
}

TEST_F(Admin, EndlessPagesMissingFilesAndALostLoginDuringTheCopy) {
    const QString id = "6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10";
    const QByteArray good = "bytes bons";
    const QString goodSha = LocalDatabase::sha256(good);
    // Only `goodSha` is the digest of real content. The other three are merely well formed, 64
    // digits each, and their first four characters become the file names, such as 1111.xrz.
    const QString noUrl = QString(64, u'1'), broken = QString(64, u'2'), lost = QString(64, u'3');
    // The peer's handler captures this by reference, so the test changes the peer's behaviour
    // between calls by assigning to it.
    enum Mode { endless, files, unauthorized } mode = endless;
    // The handler needs the peer's address, which is known only once the peer exists. It is filled
    // in after construction and before the first request.
    QByteArray base;  // the peer's own address, for the download addresses it hands out
    ScriptedPeer peer([&](const PeerRequest& r) {
        if (r.path == "/rest/v1/rpc/admin_registros") {
            // Every page says that more follow but ends at the same position, 3.
            if (mode == endless)
                return PeerAnswer::json(200, R"({"mudancas":[],"ate":3,"mais":true})");
            QByteArray list;
            for (const QString& sha : {goodSha, noUrl, broken, lost}) {
                if (!list.isEmpty()) list += ",";
                list += change(
                    "arquivos", sha,
                    QStringLiteral(
                        R"({"name":{"v":"\"%1.xrz\"","t":1},"path":{"v":"\"Kart/2024-05-01/%1.xrz\"","t":1}})")
                        .arg(sha.left(4)));
            }
            return PeerAnswer::json(200, "{\"mudancas\":[" + list + "],\"ate\":9,\"mais\":false}");
        }
        // The file is not sent from here, only an address to fetch it from. That gives three
        // places to fail: no address in a successful answer, an address that leads nowhere, and a
        // refusal of the request itself.
        if (r.path == "/functions/v1/admin-arquivo") {
            const QByteArray sha =
                QJsonDocument::fromJson(r.body).object()["sha"].toString().toUtf8();
            if (sha == goodSha.toUtf8())
                return PeerAnswer::json(200, R"({"url":")" + base + R"(/baixar/bom"})");
            if (sha == noUrl.toUtf8()) return PeerAnswer::json(200, R"({"ok":true})");
            if (sha == broken.toUtf8())
                return PeerAnswer::json(200, R"({"url":")" + base + R"(/baixar/quebrado"})");
            // Only the last file is answered with 401, so the records and the good file have
            // arrived by the time the login is lost.
            if (mode == unauthorized)
                return PeerAnswer::json(401, R"({"code":401,"error_code":"bad_jwt","msg":"x"})");
            return PeerAnswer::json(
                404, R"({"code":"P0002","message":"arquivo não encontrado na nuvem"})");
        }
        if (r.path == "/baixar/bom") return PeerAnswer::json(200, good);
        // Renewing the login is refused as well, so a 401 cannot be cured with a fresh token.
        if (r.path.startsWith("/auth/v1/token"))
            return PeerAnswer::json(400, R"({"error_code":"session_not_found","msg":"x"})");
        // The broken download address ends here, as does any other path the peer does not know.
        return PeerAnswer::json(404, "{}");
    });
    base = peer.base().toUtf8();
    const CloudConfig config{QUrl(peer.base()), "pk"};
    auto store = std::make_shared<MemoryPasswordStore>();
    store->set(sessionText(), config.base());
    auto d = driver(adminLibrary, config, store);

    EXPECT_EQ(failureOf(AdminMirror::open(AdminApi(d.get()), cacheRoot, id)),
              CloudError::badResponse("resposta estranha da nuvem: mais páginas sem avançar"));
    // The first answer moves the cursor to 3 and the second leaves it there while promising more.
    // Two requests are enough to notice; without that check the loop would never end.
    EXPECT_EQ(countPath(peer, "/rest/v1/rpc/admin_registros"), 2);
    // The copy keeps its cursor, so it is removed to make the next open() start from the
    // beginning.
    AdminMirror::close(cacheRoot, id);

    // Files that cannot be fetched are reported, and counted as missing.
    mode = files;
    QStringList progress;
    const AdminMirror::Copy copy = run(AdminMirror::open(AdminApi(d.get()), cacheRoot, id,
                                                         [&](const QString& t) { progress << t; }));
    // Four records less the one good file. A missing file does not stop the copy, so open() still
    // returns normally.
    EXPECT_EQ(copy.missing, 3) << progress.join("\n").toStdString();
    // Each way of failing has its own text, and each line begins with the file's name so the
    // administrator can tell which one is absent.
    EXPECT_TRUE(progress.contains(noUrl.left(4) + ".xrz: a nuvem não deu o endereço do arquivo"))
        << progress.join("\n");
    EXPECT_TRUE(progress.contains(broken.left(4) + ".xrz: o download do arquivo falhou"))
        << progress.join("\n");
    EXPECT_TRUE(progress.contains(lost.left(4) +
                                  ".xrz: a nuvem respondeu 404: arquivo não encontrado na nuvem"))
        << progress.join("\n");
    QFile kept(copy.folder + "/Kart/2024-05-01/" + goodSha.left(4) + ".xrz");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), good);
    AdminMirror::close(cacheRoot, id);

    // An unauthorized answer ends the copy; what came down before stays until close.
    mode = unauthorized;
    // Unlike a missing file, a lost login ends the whole copy, since no later request could
    // succeed either.
    EXPECT_EQ(failureOf(AdminMirror::open(AdminApi(d.get()), cacheRoot, id)).kind(),
              CloudError::Kind::unauthorized);
    EXPECT_TRUE(QFileInfo::exists(QDir(cacheRoot).filePath(id) + "/banco"));
    AdminMirror::close(cacheRoot, id);
}

TEST_F(Admin, TheCopyLivesOnlyUnderASafeRootInAFolderNamedByAUuid) {
    auto store = std::make_shared<MemoryPasswordStore>();
    // The address is never meant to be contacted: the id and the root are checked first, so the
    // errors below are not network failures.
    const CloudConfig config{QUrl("http://127.0.0.1:9"), "pk"};
    store->set(sessionText(), config.base());
    auto d = driver(adminLibrary, config, store);
    const AdminApi api(d.get());
    // The id becomes a folder name. An empty one would name the root itself and "../x" would lead
    // out of it. The last one is a UUID with its final digit turned into a slash, still 36
    // characters, so checking the length alone would let it through.
    for (const QString& bad : {QString(), QString("../x"), QString("conta"), QString("ação"),
                               QString("6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a1/")}) {
        EXPECT_EQ(failureOf(AdminMirror::open(api, cacheRoot, bad)),
                  CloudError::badResponse("conta inválida"))
            << bad;
        // close() deletes a folder, so it has to reject these ids as open() does, here by doing
        // nothing.
        AdminMirror::close(cacheRoot, bad);
    }
    // The ids are judged before any folder is made, so not even the root exists yet.
    EXPECT_FALSE(QFileInfo::exists(cacheRoot));
    // With no cache location there is nowhere to put a copy, and a valid id does not help.
    EXPECT_EQ(
        failureOf(AdminMirror::open(api, std::nullopt, "6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10"))
            .kind(),
        CloudError::Kind::badResponse);

    // A root that is a link, or that belongs to someone else, is refused before anything is
    // written through it.
    QTemporaryDir elsewhere;
    // Only the parent is created, so that the root's own name is free for the link.
    QDir().mkpath(QFileInfo(cacheRoot).path());
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(),
                        QFile::encodeName(cacheRoot).constData()),
              0);
    const QString id = "6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10";
    EXPECT_EQ(failureOf(AdminMirror::open(api, cacheRoot, id)).message(),
              QStringLiteral("cópia do admin: a pasta das cópias não é segura"));
    // An error alone would not be enough: the folder behind the link must not have received
    // anything before the refusal.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    ::unlink(QFile::encodeName(cacheRoot).constData());
    // Giving a folder to another user takes root, so this part is skipped when the tests run as an
    // ordinary user.
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkpath(cacheRoot));
        ASSERT_EQ(::chown(QFile::encodeName(cacheRoot).constData(), 65534, 65534), 0);
        EXPECT_EQ(failureOf(AdminMirror::open(api, cacheRoot, id)).message(),
                  QStringLiteral("cópia do admin: a pasta das cópias não é segura"));
        QDir(cacheRoot).removeRecursively();
    }
}

TEST_F(Admin, PurgeRemovesEveryCopyAndNeverFollowsALink) {
    QDir().mkpath(cacheRoot);
    ::chmod(QFile::encodeName(cacheRoot).constData(), 0700);
    // `a` becomes a real copy and `b` a link. Both names are valid UUIDs, so the link is picked
    // for removal by its name and only the way it is removed protects its target.
    const QString a = "6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10",
                  b = "7b2e1d63-8e1f-4c9b-8e72-1d3f5a8c0b21";
    QDir(cacheRoot).mkpath(a + "/banco");
    // Opening the temporary creates the empty file, and its destructor closes it. The content does
    // not matter, only that the folder is not empty.
    QFile(cacheRoot + "/" + a + "/banco/x").open(QIODevice::WriteOnly);
    QTemporaryDir outside;
    QFile precious(outside.filePath("precioso"));
    precious.open(QIODevice::WriteOnly);
    precious.close();
    ::symlink(QFile::encodeName(outside.path()).constData(),
              QFile::encodeName(cacheRoot + "/" + b).constData());
    QDir(cacheRoot).mkpath("nao-e-conta");
    AdminMirror::purge(cacheRoot);
    EXPECT_FALSE(QFileInfo::exists(cacheRoot + "/" + a));
    // isSymLink() looks at the entry itself. exists() follows links, so it would also be false for
    // a link whose target had been wrongly deleted.
    EXPECT_FALSE(QFileInfo(cacheRoot + "/" + b).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("precioso")));
    // A name that is no UUID was not made by the mirror, so purge() leaves it alone.
    EXPECT_TRUE(QFileInfo::exists(cacheRoot + "/nao-e-conta"));
    // Without a cache location there is nothing to remove, and the call has to return quietly.
    AdminMirror::purge(std::nullopt);
}

TEST_F(Admin, CopiesLeftFromAnEarlierRunGoAtStartAndAtSignOut) {
    // Test mode moves Qt's standard folders away from the user's real ones. It has to be set
    // before cacheRoot() asks for the path, because this test deletes what it finds there.
    QStandardPaths::setTestModeEnabled(true);
    const auto root = AdminMirror::cacheRoot();
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->endsWith("/Velmora/admin"));
    const QString id = "6a1f0c52-7d0e-4b8a-9d61-0c2e4f7b9a10";
    // Leaves the folder an interrupted run would leave. It is called twice because the first part
    // of the test removes what it made.
    auto leave = [&] {
        QDir().mkpath(*root + "/" + id + "/banco");
        ::chmod(QFile::encodeName(*root).constData(), 0700);
    };
    leave();
    const CloudConfig config{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())), "pk"};
    auto store = std::make_shared<MemoryPasswordStore>();
    // Constructing the login is all it takes: the copy has to be gone before any sign-in or
    // request.
    CloudLogin login(config, store, &net, &clock);
    EXPECT_FALSE(QFileInfo::exists(*root + "/" + id)) << "start";

    leave();
    store->set(sessionText(), config.base());
    auto d = driver(adminLibrary, config, store);
    // The backend cannot be reached on the closed port, so the copies have to go even when signing
    // out never gets an answer.
    run(d->signOut());
    EXPECT_FALSE(QFileInfo::exists(*root + "/" + id)) << "sign-out";
    // This root lies outside the fixture's temporary folder, so it is not cleaned up with it.
    QDir(*root).removeRecursively();
}
