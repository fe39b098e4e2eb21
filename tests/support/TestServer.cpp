// The backend stand-in for tests.
#include "TestServer.h"

#include <httplib.h>

#include <chrono>
#include <regex>

#include "cripto.hpp"

namespace velmora_test {

using velmora::servidor::Config;
using velmora::servidor::Servidor;

Config serverConfig(const std::string& conninfo, const std::filesystem::path& data) {
    Config cfg;
    cfg.banco = conninfo;
    cfg.dados = data / "segredos";
    cfg.objetos = data / "objetos";
    cfg.iteracoes = 1000;
    // A test program signs up all its accounts from 127.0.0.1.
    cfg.limites.envios_por_endereco = 100000;
    return cfg;
}

// iniciar runs before the thread exists, so an exception from it reaches the caller with no
// joinable thread left behind.
RunningServer::RunningServer(Config config) : m_server(std::make_unique<Servidor>(config)) {
    m_server->iniciar();
    // The thread keeps a bare pointer, which stays valid because the destructor joins the loop
    // before m_server is released.
    Servidor* s = m_server.get();
    m_loop = std::thread([s] { s->rodar(); });
}

RunningServer::~RunningServer() {
    // The stop must come before the join, which waits for rodar to return; destroying a joinable
    // thread would end the program.
    m_server->parar();
    if (m_loop.joinable()) m_loop.join();
}

void RunningServer::waitUntilServing() const {
    httplib::Client probe("127.0.0.1", m_server->porta());
    probe.set_connection_timeout(1, 0);
    // Any HTTP status ends the wait, a 404 too: the result is false only when no response came.
    for (int i = 0; i < 500 && !probe.Get("/"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

pqxx::result sql(const std::string& conninfo, const std::string& query, const std::string& p1) {
    pqxx::connection c(conninfo);
    pqxx::work w(c);
    // An empty p1 means no parameter at all, so a query with $1 cannot be given an empty string.
    auto r = p1.empty() ? w.exec(query) : w.exec_params(query, p1);
    w.commit();
    return r;
}

std::string mailedCode(const std::string& conninfo, const std::string& email) {
    const auto r =
        sql(conninfo, "SELECT corpo FROM saida_correio WHERE para = $1 ORDER BY id DESC LIMIT 1",
            email);
    if (r.empty() || r[0][0].is_null()) return "";
    const std::string body = r[0][0].as<std::string>();
    std::smatch m;
    // m.str() copies the digits out, so the result does not depend on body, which m points into.
    return std::regex_search(body, m, std::regex("[0-9]{6}")) ? m.str() : "";
}

std::string totpCode(const std::string& base32Secret, int drift, std::int64_t at) {
    const auto secret = velmora::servidor::cripto::de_base32(base32Secret);
    if (!secret) return "";
    // The code depends on the number of the 30-second step: at = 59 with drift 1 gives 59 / 30 + 1
    // = step 2.
    const std::int64_t now = at ? at
                                : std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    return velmora::servidor::cripto::totp(*secret, now / 30 + drift);
}

}  // namespace velmora_test
