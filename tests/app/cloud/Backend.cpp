// The lazily started stand-in. The cluster outlives every server of the process (servers are
// stopped first, at exit or when a test drops its own).
#include "Backend.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <QUrl>
#include <chrono>
#include <filesystem>
#include <pqxx/pqxx>
#include <regex>
#include <thread>

#include "cripto.hpp"
#include "pg_local.hpp"
#include "servidor.hpp"

namespace cloudtest {

using velmora::servidor::Config;
using velmora::servidor::PgLocal;
using velmora::servidor::Servidor;

namespace {

struct Cluster {
    std::unique_ptr<PgLocal> pg;
    std::filesystem::path folder;
    int servers = 0;
    ~Cluster() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
};

Cluster& cluster() {
    static Cluster c;
    if (!c.pg) {
        c.pg = std::make_unique<PgLocal>();
        std::string model =
            (std::filesystem::temp_directory_path() / "velmora-nuvem-XXXXXX").string();
        if (!::mkdtemp(model.data())) throw std::runtime_error("mkdtemp");
        c.folder = model;
    }
    return c;
}

}  // namespace

struct Backend::Impl {
    std::unique_ptr<Servidor> server;
    std::thread loop;
    std::filesystem::path data;
    ~Impl() {
        if (server) server->parar();
        if (loop.joinable()) loop.join();
        server.reset();
    }
};

std::unique_ptr<Backend> Backend::start(const Customize& customize) {
    Cluster& c = cluster();
    std::unique_ptr<Backend> b(new Backend);
    b->m = std::make_unique<Impl>();
    b->m->data = c.folder / ("servidor-" + std::to_string(++c.servers));
    Config cfg;
    cfg.banco = c.pg->conninfo();
    cfg.dados = b->m->data / "segredos";
    cfg.objetos = b->m->data / "objetos";
    cfg.iteracoes = 1000;  // quick password hashing, tests only
    if (customize) customize(cfg);
    b->m->server = std::make_unique<Servidor>(cfg);
    b->m->server->iniciar();
    Servidor* s = b->m->server.get();
    b->m->loop = std::thread([s] { s->rodar(); });
    // Wait for the server's loop to answer: a stop that came before it started would be lost,
    // and the loop would then never end.
    httplib::Client probe("127.0.0.1", s->porta());
    probe.set_connection_timeout(1, 0);
    for (int i = 0; i < 500 && !probe.Get("/"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return b;
}

Backend& Backend::shared() {
    static std::unique_ptr<Backend> b = start();
    return *b;
}

Backend::~Backend() = default;

int Backend::port() const { return m->server->porta(); }
std::string Backend::base() const { return m->server->base(); }
std::string Backend::key() const { return m->server->chave_publica(); }
std::string Backend::objects() const { return (m->data / "objetos").string(); }

zavora::CloudConfig Backend::config() const {
    return {QUrl(QString::fromStdString(base())), QString::fromStdString(key())};
}

std::string Backend::sqlText(const std::string& query, const std::string& p1) {
    pqxx::connection c(cluster().pg->conninfo());
    pqxx::work w(c);
    auto r = p1.empty() ? w.exec(query) : w.exec_params(query, p1);
    w.commit();
    if (r.empty() || r[0][0].is_null()) return "";
    return r[0][0].as<std::string>();
}

void Backend::sql(const std::string& query, const std::string& p1) { sqlText(query, p1); }

std::string Backend::codeFor(const std::string& email) {
    const std::string body =
        sqlText("SELECT corpo FROM saida_correio WHERE para = $1 ORDER BY id DESC LIMIT 1", email);
    std::smatch m;
    return std::regex_search(body, m, std::regex("[0-9]{6}")) ? m.str() : "";
}

std::string Backend::totp(const std::string& base32Secret) {
    const auto secret = velmora::servidor::cripto::de_base32(base32Secret);
    if (!secret) return "";
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return velmora::servidor::cripto::totp(*secret, now / 30);
}

void Backend::promote(const std::string& email) {
    velmora::servidor::promover_admin(cluster().pg->conninfo(), email);
}

}  // namespace cloudtest
