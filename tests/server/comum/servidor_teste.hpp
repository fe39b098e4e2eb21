// Test harness of the server programs: one throwaway PostgreSQL cluster and one server per test
// program (a gtest global environment), plain HTTP helpers that send the headers the application
// sends, and account helpers (sign-up through the e-mailed code, second factor). Password hashing
// uses few iterations here only to keep the suite quick.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <pqxx/pqxx>
#include <regex>
#include <string>
#include <thread>

#include "cripto.hpp"
#include "json.hpp"
#include "pg_local.hpp"
#include "servidor.hpp"

namespace teste {

using namespace velmora::servidor;

struct Mundo {
    std::unique_ptr<PgLocal> pg;
    std::filesystem::path dados;
    std::unique_ptr<Servidor> servidor;
    std::thread laco;
};

inline Mundo& mundo() {
    static Mundo m;
    return m;
}

class Ambiente : public ::testing::Environment {
public:
    void SetUp() override {
        Mundo& m = mundo();
        m.pg = std::make_unique<PgLocal>();
        std::string modelo =
            (std::filesystem::temp_directory_path() / "velmora-srv-XXXXXX").string();
        ASSERT_NE(::mkdtemp(modelo.data()), nullptr);
        m.dados = modelo;
        Config cfg;
        cfg.banco = m.pg->conninfo();
        cfg.dados = m.dados / "segredos";
        cfg.objetos = m.dados / "objetos";
        cfg.iteracoes = 1000;
        m.servidor = std::make_unique<Servidor>(cfg);
        m.servidor->iniciar();
        m.laco = std::thread([&m] { m.servidor->rodar(); });
    }
    void TearDown() override {
        Mundo& m = mundo();
        if (m.servidor) m.servidor->parar();
        if (m.laco.joinable()) m.laco.join();
        m.servidor.reset();
        m.pg.reset();
        std::error_code ec;
        std::filesystem::remove_all(m.dados, ec);
    }
};

inline const ::testing::Environment* const registro =
    ::testing::AddGlobalTestEnvironment(new Ambiente);

struct Resposta {
    int status = 0;
    std::string corpo;
    json::Valor json() const {
        auto v = json::ler(corpo);
        return v ? *v : json::Valor{};
    }
};

inline Resposta pedir(const std::string& metodo, const std::string& caminho,
                      const std::string& corpo = "", const std::string& token = "",
                      httplib::Headers extra = {}, const std::string& tipo = "application/json") {
    Mundo& m = mundo();
    httplib::Client cli("127.0.0.1", m.servidor->porta());
    cli.set_read_timeout(60, 0);
    httplib::Headers h = {
        {"apikey", m.servidor->chave_publica()},
        {"Authorization", "Bearer " + (token.empty() ? m.servidor->chave_publica() : token)}};
    for (auto& kv : extra) h.insert(kv);
    httplib::Result r{nullptr, httplib::Error::Unknown};
    if (metodo == "GET")
        r = cli.Get(caminho, h);
    else if (metodo == "POST")
        r = cli.Post(caminho, h, corpo, tipo.c_str());
    else if (metodo == "PUT")
        r = cli.Put(caminho, h, corpo, tipo.c_str());
    else if (metodo == "DELETE")
        r = cli.Delete(caminho, h, corpo, tipo.c_str());
    if (!r) return {};
    return {r->status, r->body};
}

inline pqxx::result sql(const std::string& consulta, const std::string& p1 = "") {
    pqxx::connection c(mundo().pg->conninfo());
    pqxx::work w(c);
    auto r = p1.empty() ? w.exec(consulta) : w.exec_params(consulta, p1);
    w.commit();
    return r;
}

// The six-digit code of the last message sent to the address.
inline std::string codigo_da_caixa(const std::string& email) {
    auto r = sql("SELECT corpo FROM saida_correio WHERE para = $1 ORDER BY id DESC LIMIT 1", email);
    if (r.empty()) return "";
    std::smatch m;
    std::string corpo = r[0][0].as<std::string>();
    return std::regex_search(corpo, m, std::regex("[0-9]{6}")) ? m.str() : "";
}

struct Login {
    std::string acesso, renovacao, usuario;
};

inline Login ler_login(const Resposta& r) {
    auto v = r.json();
    Login l;
    l.acesso = v.texto("access_token").value_or("");
    l.renovacao = v.texto("refresh_token").value_or("");
    if (auto u = v.campo("user")) l.usuario = u->texto("id").value_or("");
    return l;
}

// Signs up, reads the code from the outbox and confirms it.
inline Login conta_nova(const std::string& email, const std::string& senha = "senha123segura") {
    auto r =
        pedir("POST", "/auth/v1/signup",
              "{\"email\":" + json::texto(email) + ",\"password\":" + json::texto(senha) + "}");
    EXPECT_EQ(r.status, 200) << r.corpo;
    std::string codigo = codigo_da_caixa(email);
    auto v = pedir(
        "POST", "/auth/v1/verify",
        "{\"type\":\"signup\",\"email\":" + json::texto(email) + ",\"token\":\"" + codigo + "\"}");
    EXPECT_EQ(v.status, 200) << v.corpo;
    return ler_login(v);
}

// The current code of a TOTP factor from its base32 secret.
inline std::string codigo_totp(const std::string& segredo_b32, int desvio = 0) {
    auto s = cripto::de_base32(segredo_b32);
    auto agora = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    return cripto::totp(*s, agora / 30 + desvio);
}

// Enrols a TOTP factor and verifies it; returns the stronger login.
inline Login segunda_etapa(const Login& l) {
    auto f = pedir("POST", "/auth/v1/factors",
                   R"({"factor_type":"totp","friendly_name":"Velmora"})", l.acesso);
    EXPECT_EQ(f.status, 200) << f.corpo;
    auto fv = f.json();
    std::string id = fv.texto("id").value_or("");
    std::string segredo = fv.campo("totp") ? fv.campo("totp")->texto("secret").value_or("") : "";
    auto d = pedir("POST", "/auth/v1/factors/" + id + "/challenge", "{}", l.acesso);
    EXPECT_EQ(d.status, 200) << d.corpo;
    auto v = pedir("POST", "/auth/v1/factors/" + id + "/verify",
                   "{\"challenge_id\":" + json::texto(d.json().texto("id").value_or("")) +
                       ",\"code\":\"" + codigo_totp(segredo) + "\"}",
                   l.acesso);
    EXPECT_EQ(v.status, 200) << v.corpo;
    return ler_login(v);
}

inline std::string mudanca(const std::string& c, const std::string& id, long criado,
                           const std::string& campo, const std::string& valor, long t,
                           const std::string& apagado = "null") {
    return "{\"c\":" + json::texto(c) + ",\"id\":" + json::texto(id) +
           ",\"criado\":" + std::to_string(criado) + ",\"apagado\":" + apagado + ",\"campos\":{" +
           json::texto(campo) + ":{\"v\":" + json::texto(valor) + ",\"t\":" + std::to_string(t) +
           "}}}";
}

}  // namespace teste
