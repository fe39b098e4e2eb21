// The lazily started stand-in (the server itself is tests/support/TestServer.h's). The cluster
// outlives every server of the process (servers are stopped first, at exit or when a test drops
// its own).
#include "Backend.h"

#include <QUrl>
#include <filesystem>
#include <pqxx/pqxx>
#include <stdexcept>

#include "TempFolder.h"
#include "TestServer.h"
#include "pg_local.hpp"
#include "servidor.hpp"

namespace cloudtest {

using velmora::servidor::PgLocal;

namespace {

// One PostgreSQL instance and one folder serve every server of the process; servers counts those
// started so far and never goes down.
struct Cluster {
    std::unique_ptr<PgLocal> pg;
    std::unique_ptr<velmora_test::TempFolder> folder;
    int servers = 0;
};

// Builds the cluster on the first call. Since start() comes through here while Backend::shared()
// is still initialising its own static, this static is complete first and is therefore destroyed
// after the shared server at exit.
Cluster& cluster() {
    static Cluster c;
    if (!c.pg) {
        c.pg = std::make_unique<PgLocal>();
        c.folder = std::make_unique<velmora_test::TempFolder>("velmora-nuvem");
        if (!c.folder->ok()) throw std::runtime_error("mkdtemp");
    }
    return c;
}

}  // namespace

struct Backend::Impl {
    std::unique_ptr<velmora_test::RunningServer> server;
    std::filesystem::path data;
};

std::unique_ptr<Backend> Backend::start(const Customize& customize) {
    Cluster& c = cluster();
    std::unique_ptr<Backend> b(new Backend);
    b->m = std::make_unique<Impl>();
    // The counter gives each server its own data folder: servidor-1 for the first, servidor-2 for
    // the second. The database is still common to all of them.
    b->m->data = c.folder->path() / ("servidor-" + std::to_string(++c.servers));
    velmora::servidor::Config cfg = velmora_test::serverConfig(c.pg->conninfo(), b->m->data);
    // Runs after the defaults are filled in and before the server is built, so a test overrides
    // just what it needs. An empty function is skipped.
    if (customize) customize(cfg);
    b->m->server = std::make_unique<velmora_test::RunningServer>(cfg);
    b->m->server->waitUntilServing();
    return b;
}

Backend& Backend::shared() {
    static std::unique_ptr<Backend> b = start();
    return *b;
}

// Defaulted here and not in the header, because unique_ptr can destroy Impl only where the type is
// complete.
Backend::~Backend() = default;

int Backend::port() const { return m->server->server().porta(); }
std::string Backend::base() const { return m->server->server().base(); }
std::string Backend::key() const { return m->server->server().chave_publica(); }
std::string Backend::objects() const { return (m->data / "objetos").string(); }

zavora::CloudConfig Backend::config() const {
    return {QUrl(QString::fromStdString(base())), QString::fromStdString(key())};
}

// No row and a NULL both give "", so a caller can't tell them from an empty text. The emptiness
// test must come first, as r[0] needs a row.
std::string Backend::sqlText(const std::string& query, const std::string& p1) {
    const pqxx::result r = velmora_test::sql(cluster().pg->conninfo(), query, p1);
    if (r.empty() || r[0][0].is_null()) return "";
    return r[0][0].as<std::string>();
}

void Backend::sql(const std::string& query, const std::string& p1) { sqlText(query, p1); }

std::string Backend::codeFor(const std::string& email) {
    return velmora_test::mailedCode(cluster().pg->conninfo(), email);
}

std::string Backend::totp(const std::string& base32Secret) {
    return velmora_test::totpCode(base32Secret);
}

void Backend::promote(const std::string& email) {
    velmora::servidor::promover_admin(cluster().pg->conninfo(), email);
}

}  // namespace cloudtest
