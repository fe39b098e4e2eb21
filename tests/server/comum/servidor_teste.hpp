// Test harness of the server programs: one throwaway PostgreSQL cluster and one server per test
// program (a gtest global environment; the server itself is tests/support/TestServer.h's), plain
// HTTP helpers that send the headers the application sends, and account helpers (sign-up through
// the e-mailed code, second factor). Password hashing uses few iterations here only to keep the
// suite quick. A test that needs its own settings (a fake clock, short token lifetimes, a request
// observer) starts an OutroServidor on the same cluster; raw connections from any 127.0.0.0/8
// address (Conexao) reach what an HTTP client library would not send: partial heads, oversized
// headers, a chosen source address.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <pqxx/pqxx>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "TestServer.h"
#include "cripto.hpp"
#include "json.hpp"
#include "pg_local.hpp"
#include "servidor.hpp"

extern char** environ;

namespace teste {

using namespace velmora::servidor;

struct Mundo {
    std::unique_ptr<PgLocal> pg;
    std::unique_ptr<velmora_test::TempFolder> pasta;
    std::filesystem::path dados;
    std::unique_ptr<velmora_test::RunningServer> execucao;
    Servidor* servidor = nullptr;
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
        m.pasta = std::make_unique<velmora_test::TempFolder>("velmora-srv");
        ASSERT_TRUE(m.pasta->ok());
        m.dados = m.pasta->path();
        m.execucao = std::make_unique<velmora_test::RunningServer>(
            velmora_test::serverConfig(m.pg->conninfo(), m.dados));
        m.servidor = &m.execucao->server();
    }
    void TearDown() override {
        Mundo& m = mundo();
        m.servidor = nullptr;
        m.execucao.reset();
        m.pg.reset();
        m.pasta.reset();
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

// The server a request goes to: its port and publishable key.
struct Alvo {
    int porta = 0;
    std::string chave;
};

inline Alvo padrao() { return {mundo().servidor->porta(), mundo().servidor->chave_publica()}; }

inline Resposta pedir_em(const Alvo& alvo, const std::string& metodo, const std::string& caminho,
                         const std::string& corpo = "", const std::string& token = "",
                         httplib::Headers extra = {},
                         const std::string& tipo = "application/json") {
    httplib::Client cli("127.0.0.1", alvo.porta);
    cli.set_read_timeout(60, 0);
    httplib::Headers h = {{"apikey", alvo.chave},
                          {"Authorization", "Bearer " + (token.empty() ? alvo.chave : token)}};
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

inline Resposta pedir(const std::string& metodo, const std::string& caminho,
                      const std::string& corpo = "", const std::string& token = "",
                      httplib::Headers extra = {}, const std::string& tipo = "application/json") {
    return pedir_em(padrao(), metodo, caminho, corpo, token, std::move(extra), tipo);
}

inline pqxx::result sql(const std::string& consulta, const std::string& p1 = "") {
    return velmora_test::sql(mundo().pg->conninfo(), consulta, p1);
}

// The six-digit code of the last message sent to the address.
inline std::string codigo_da_caixa(const std::string& email) {
    return velmora_test::mailedCode(mundo().pg->conninfo(), email);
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
inline Login conta_nova_em(const Alvo& alvo, const std::string& email,
                           const std::string& senha = "senha123segura") {
    auto r =
        pedir_em(alvo, "POST", "/auth/v1/signup",
                 "{\"email\":" + json::texto(email) + ",\"password\":" + json::texto(senha) + "}");
    EXPECT_EQ(r.status, 200) << r.corpo;
    std::string codigo = codigo_da_caixa(email);
    auto v = pedir_em(
        alvo, "POST", "/auth/v1/verify",
        "{\"type\":\"signup\",\"email\":" + json::texto(email) + ",\"token\":\"" + codigo + "\"}");
    EXPECT_EQ(v.status, 200) << v.corpo;
    return ler_login(v);
}

inline Login conta_nova(const std::string& email, const std::string& senha = "senha123segura") {
    return conta_nova_em(padrao(), email, senha);
}

inline std::int64_t agora_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The code of a TOTP factor from its base32 secret, at a time (seconds since 1970; the system
// clock when 0), desvio steps away.
inline std::string codigo_totp(const std::string& segredo_b32, int desvio = 0,
                               std::int64_t em = 0) {
    return velmora_test::totpCode(segredo_b32, desvio, em);
}

// A TOTP factor enrolled (not yet verified): its id and secret.
struct Fator {
    std::string id, segredo;
};

inline Fator cadastrar_fator(const Alvo& alvo, const Login& l,
                             const std::string& nome = "Velmora") {
    auto f = pedir_em(alvo, "POST", "/auth/v1/factors",
                      "{\"factor_type\":\"totp\",\"friendly_name\":" + json::texto(nome) + "}",
                      l.acesso);
    EXPECT_EQ(f.status, 200) << f.corpo;
    auto fv = f.json();
    return {fv.texto("id").value_or(""),
            fv.campo("totp") ? fv.campo("totp")->texto("secret").value_or("") : ""};
}

inline std::string desafio(const Alvo& alvo, const Login& l, const std::string& fator) {
    auto d = pedir_em(alvo, "POST", "/auth/v1/factors/" + fator + "/challenge", "{}", l.acesso);
    EXPECT_EQ(d.status, 200) << d.corpo;
    return d.json().texto("id").value_or("");
}

inline Resposta verificar_fator(const Alvo& alvo, const Login& l, const std::string& fator,
                                const std::string& desafio_id, const std::string& codigo) {
    return pedir_em(
        alvo, "POST", "/auth/v1/factors/" + fator + "/verify",
        "{\"challenge_id\":" + json::texto(desafio_id) + ",\"code\":\"" + codigo + "\"}", l.acesso);
}

// Enrols a TOTP factor and verifies it; returns the stronger login.
inline Login segunda_etapa_em(const Alvo& alvo, const Login& l, std::int64_t em = 0) {
    Fator f = cadastrar_fator(alvo, l);
    auto v = verificar_fator(alvo, l, f.id, desafio(alvo, l, f.id), codigo_totp(f.segredo, 0, em));
    EXPECT_EQ(v.status, 200) << v.corpo;
    return ler_login(v);
}

inline Login segunda_etapa(const Login& l) { return segunda_etapa_em(padrao(), l); }

// A clock the test moves by hand, in milliseconds since 1970; it starts at the real time.
struct RelogioFalso {
    std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());
    std::function<std::int64_t()> funcao() const {
        auto p = ms;
        return [p] { return p->load(); };
    }
    void avancar_s(std::int64_t s) { *ms += s * 1000; }
    std::int64_t segundos() const { return ms->load() / 1000; }
};

// Polls the condition every 20 ms of real time for up to `segundos`, for what a server's own
// thread does on its own (the mail sender); whether it came true.
inline bool quando(const std::function<bool()>& condicao, int segundos = 20) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
    while (!condicao()) {
        if (std::chrono::steady_clock::now() > fim) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A second server on the program's cluster with its own settings; stopped when it goes away.
class OutroServidor {
public:
    explicit OutroServidor(const std::function<void(Config&)>& ajustar = {}) {
        Config cfg = velmora_test::serverConfig(mundo().pg->conninfo(), mundo().dados);
        if (ajustar) ajustar(cfg);
        s_ = std::make_unique<velmora_test::RunningServer>(cfg);
    }
    OutroServidor(const OutroServidor&) = delete;
    OutroServidor& operator=(const OutroServidor&) = delete;
    Alvo alvo() const { return {s_->server().porta(), s_->server().chave_publica()}; }
    Servidor& servidor() { return s_->server(); }

private:
    std::unique_ptr<velmora_test::RunningServer> s_;
};

// The velmora-servidor program itself, started on the program's cluster (--banco, --porta 0 and
// the given options): its process id, and the address and key of its two start lines (a port of
// 0 when they did not come; `saida` is what it printed).
struct Programa {
    pid_t pid = -1;
    Alvo alvo;
    std::string saida;
};

inline Programa iniciar_programa(const std::vector<std::string>& opcoes) {
    std::vector<std::string> args = {VELMORA_BINARY_DIR "/server/velmora-servidor", "--banco",
                                     mundo().pg->conninfo(), "--porta", "0"};
    args.insert(args.end(), opcoes.begin(), opcoes.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Programa p;
    int tubo[2];
    if (::pipe(tubo) != 0) return p;
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, tubo[1], 1);
    posix_spawn_file_actions_addclose(&acoes, tubo[0]);
    if (posix_spawn(&p.pid, argv[0], &acoes, nullptr, argv.data(), environ) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&acoes);
    ::close(tubo[1]);
    char b[256];
    pollfd espera{tubo[0], POLLIN, 0};
    std::smatch m;
    while (p.pid > 0 && !std::regex_search(p.saida, m, std::regex("chave: (\\S+)\n"))) {
        if (::poll(&espera, 1, 30000) <= 0) break;
        ssize_t n = ::read(tubo[0], b, sizeof b);
        if (n <= 0) break;
        p.saida.append(b, size_t(n));
    }
    ::close(tubo[0]);
    if (std::regex_search(p.saida, m, std::regex("chave: (\\S+)"))) p.alvo.chave = m[1];
    if (std::regex_search(p.saida, m, std::regex("127\\.0\\.0\\.1:([0-9]+)")))
        p.alvo.porta = std::stoi(m[1]);
    return p;
}

// A raw TCP connection to a test server from a chosen loopback address.
class Conexao {
public:
    explicit Conexao(int porta, const std::string& origem = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, origem.c_str(), &a.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            fechar();
            return;
        }
        sockaddr_in d{};
        d.sin_family = AF_INET;
        d.sin_port = htons(uint16_t(porta));
        ::inet_pton(AF_INET, "127.0.0.1", &d.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0) fechar();
    }
    ~Conexao() { fechar(); }
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;
    Conexao(Conexao&& o) noexcept : fd_(o.fd_), lido_(std::move(o.lido_)) { o.fd_ = -1; }

    bool aberta() const { return fd_ >= 0; }
    // Shuts the sending side only (a half-close): the connection still reads.
    void parar_de_enviar() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
    }
    bool enviar(std::string_view s) {
        while (fd_ >= 0 && !s.empty()) {
            ssize_t n = ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            s.remove_prefix(size_t(n));
        }
        return fd_ >= 0;
    }
    // Waits up to the timeout for bytes; false when the peer closed or the time ran out.
    bool receber(int segundos, bool* fechou = nullptr) {
        return receber_ms(segundos * 1000, fechou);
    }
    bool receber_ms(int ms, bool* fechou = nullptr) {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&p, 1, ms) <= 0) return false;
        char b[65536];
        ssize_t n = ::recv(fd_, b, sizeof b, 0);
        if (n <= 0) {
            if (fechou) *fechou = true;
            return false;
        }
        lido_.append(b, size_t(n));
        return true;
    }
    // True when the peer closes the connection within the timeout (bytes sent before are kept).
    bool fecha_em(int segundos) { return fecha_em_ms(segundos * 1000); }
    bool fecha_em_ms(int ms) {
        auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < fim) {
            bool fechou = false;
            if (!receber_ms(100, &fechou) && fechou) return true;
        }
        return false;
    }
    // One whole answer (head and a Content-Length body), or status 0 when none came in time.
    Resposta resposta(int segundos = 10) { return resposta_ms(segundos * 1000); }
    Resposta resposta_ms(int ms) {
        auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            size_t h = lido_.find("\r\n\r\n");
            if (h != std::string::npos) {
                std::smatch m;
                std::string cab = lido_.substr(0, h);
                size_t tamanho = 0;
                if (std::regex_search(cab, m, std::regex("[Cc]ontent-[Ll]ength: *([0-9]+)")))
                    tamanho = std::stoul(m[1]);
                if (lido_.size() >= h + 4 + tamanho) {
                    Resposta r;
                    r.status = std::atoi(cab.c_str() + 9);
                    r.corpo = lido_.substr(h + 4, tamanho);
                    cabecalho = cab;
                    lido_.erase(0, h + 4 + tamanho);
                    return r;
                }
            }
            if (std::chrono::steady_clock::now() >= fim) return {};
            bool fechou = false;
            if (!receber_ms(std::min(1000, ms), &fechou) && fechou) return {};
        }
    }
    std::string cabecalho;  // head of the last answer read

private:
    void fechar() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
    std::string lido_;
};

// A request head with the application's headers and an announced length, without its body.
inline std::string cabeca(const std::string& metodo, const std::string& caminho,
                          std::uint64_t tamanho, const std::string& chave,
                          const std::string& token) {
    return metodo + " " + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + chave +
           "\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(tamanho) +
           "\r\n\r\n";
}

// A request sent over a raw connection from a loopback address, with the application's headers.
inline Resposta pedir_de(const std::string& origem, const std::string& metodo,
                         const std::string& caminho, const std::string& corpo = "",
                         const std::string& token = "", const Alvo& alvo = padrao()) {
    Conexao c(alvo.porta, origem);
    if (!c.aberta()) return {};
    c.enviar(metodo + " " + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + alvo.chave +
             "\r\nAuthorization: Bearer " + (token.empty() ? alvo.chave : token) +
             "\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(corpo.size()) + "\r\nConnection: close\r\n\r\n" + corpo);
    return c.resposta(30);
}

// A query of n arguments: "a0=1&a1=1&…".
inline std::string consulta_de(int argumentos) {
    std::string q;
    for (int i = 0; i < argumentos; ++i) q += (i ? "&a" : "a") + std::to_string(i) + "=1";
    return q;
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
