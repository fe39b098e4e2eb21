// The server object: secrets on first start, migrations, the HTTP listener and its routes, and
// the helpers every route shares (answers, the API key, access tokens). Logs name the method,
// the path without its query and the status, never a body, header, token or code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cripto.hpp"
#include "interno.hpp"

namespace velmora::servidor {

namespace {

// Reads a secret file, or creates it with mode 0600 holding the given fresh value.
std::string segredo(const std::filesystem::path& arquivo, const std::string& novo) {
    int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        bool ok = ::write(fd, novo.data(), novo.size()) == ssize_t(novo.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) throw std::runtime_error("não consegui gravar " + arquivo.string());
        return novo;
    }
    if (errno != EEXIST) throw std::runtime_error("não consegui criar " + arquivo.string());
    struct stat st {};
    if (::stat(arquivo.c_str(), &st) == 0 && (st.st_mode & 077)) ::chmod(arquivo.c_str(), 0600);
    std::ifstream f(arquivo, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    if (!f || s.empty()) throw std::runtime_error("segredo vazio em " + arquivo.string());
    return s;
}

const std::string kCabecalho = cripto::base64url(R"({"alg":"HS256","typ":"JWT"})");

}  // namespace

std::int64_t agora() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void responder(httplib::Response& res, int status, const std::string& corpo) {
    res.status = status;
    res.set_content(corpo, "application/json");
}

void erro_auth(httplib::Response& res, int status, std::string_view codigo, std::string_view msg) {
    responder(res, status,
              "{\"code\":" + std::to_string(status) + ",\"error_code\":" + json::texto(codigo) +
                  ",\"msg\":" + json::texto(msg) + "}");
}

void erro_rest(httplib::Response& res, int status, std::string_view codigo, std::string_view msg) {
    responder(res, status,
              "{\"code\":" + json::texto(codigo) + ",\"message\":" + json::texto(msg) +
                  ",\"details\":null,\"hint\":null}");
}

bool apikey_ok(Estado& e, const httplib::Request& req, httplib::Response& res) {
    if (cripto::iguais(req.get_header_value("apikey"), e.chave_publica)) return true;
    responder(res, 401, R"({"message":"Invalid API key","hint":"apikey ausente ou errada"})");
    return false;
}

std::string emitir_acesso(const Estado& e, const Chamador& c, std::int64_t expira) {
    std::string carga = "{\"sub\":" + json::texto(c.conta) + ",\"sid\":" + json::texto(c.sessao) +
                        ",\"email\":" + json::texto(c.email) + ",\"aal\":\"aal" +
                        std::to_string(c.aal) +
                        "\",\"role\":\"authenticated\",\"iat\":" + std::to_string(agora()) +
                        ",\"exp\":" + std::to_string(expira) + "}";
    std::string corpo = kCabecalho + "." + cripto::base64url(carga);
    return corpo + "." + cripto::base64url(cripto::hmac_sha256(e.chave_token, corpo));
}

std::optional<Chamador> ler_acesso(const Estado& e, std::string_view token, std::int64_t* exp) {
    size_t a = token.find('.');
    if (a == std::string_view::npos || token.substr(0, a) != kCabecalho) return std::nullopt;
    size_t b = token.find('.', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    auto assinatura = cripto::de_base64url(token.substr(b + 1));
    if (!assinatura ||
        !cripto::iguais(*assinatura, cripto::hmac_sha256(e.chave_token, token.substr(0, b))))
        return std::nullopt;
    auto carga = cripto::de_base64url(token.substr(a + 1, b - a - 1));
    if (!carga) return std::nullopt;
    auto v = json::ler(*carga);
    if (!v || !v->e_objeto()) return std::nullopt;
    const json::Valor* ev = v->campo("exp");
    std::int64_t expira = ev && ev->inteiro() ? *ev->inteiro() : 0;
    auto sub = v->texto("sub"), sid = v->texto("sid"), aal = v->texto("aal");
    if (!sub || !sid || !aal || expira <= agora()) return std::nullopt;
    if (exp) *exp = expira;
    Chamador c{*sub, *sid, v->texto("email").value_or(""), *aal == "aal2" ? 2 : 1};
    return c;
}

std::optional<Chamador> autenticar(Estado& e, pqxx::work& w, const httplib::Request& req,
                                   httplib::Response& res) {
    std::string h = req.get_header_value("Authorization");
    const std::string prefixo = "Bearer ";
    std::optional<Chamador> c;
    if (h.compare(0, prefixo.size(), prefixo) == 0) c = ler_acesso(e, h.substr(prefixo.size()));
    if (c) {
        auto r = w.exec_params(
            "SELECT s.aal FROM sessoes s JOIN contas c ON c.id = s.conta "
            "WHERE s.id = $1 AND s.conta = $2 AND NOT s.encerrada AND NOT c.desativado",
            c->sessao, c->conta);
        if (!r.empty()) {
            // The weaker of the token's level and the session's: removing the last verified
            // factor lowers sessions whose tokens still say otherwise.
            c->aal = std::min(c->aal, r[0][0].as<int>());
            return c;
        }
    }
    erro_auth(res, 401, "bad_jwt", "invalid JWT: token is expired or the session ended");
    return std::nullopt;
}

std::optional<json::Valor> corpo_objeto(const httplib::Request& req, httplib::Response& res,
                                        bool forma_auth) {
    std::string motivo;
    auto v = json::ler(req.body, &motivo);
    if (v && v->e_objeto()) return v;
    std::string msg = "o corpo tem de ser um objeto JSON";
    if (forma_auth)
        erro_auth(res, 400, "bad_json", msg);
    else
        erro_rest(res, 400, "PGRST102", msg);
    return std::nullopt;
}

std::string novo_uuid() {
    std::string b = cripto::aleatorio(16);
    b[6] = char((b[6] & 0x0F) | 0x40);
    b[8] = char((b[8] & 0x3F) | 0x80);
    std::string h = cripto::hex(b);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
           "-" + h.substr(20);
}

bool e_uuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool e_sha(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

Servidor::Servidor(Config cfg) : e_(std::make_unique<Estado>()) { e_->cfg = std::move(cfg); }

Servidor::~Servidor() { parar(); }

void Servidor::iniciar() {
    Estado& e = *e_;
    std::filesystem::create_directories(e.cfg.dados);
    std::filesystem::permissions(e.cfg.dados, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::filesystem::create_directories(e.cfg.objetos);
    std::string chave_hex =
        segredo(e.cfg.dados / "chave_token", cripto::hex(cripto::aleatorio(32)));
    if (chave_hex.size() != 64) throw std::runtime_error("chave_token inválida");
    e.chave_token.clear();
    for (size_t i = 0; i < 64; i += 2)
        e.chave_token += char(std::stoi(chave_hex.substr(i, 2), nullptr, 16));
    e.chave_segredos = cripto::hmac_sha256(e.chave_token, "segredos-totp");
    e.chave_codigos = cripto::hmac_sha256(e.chave_token, "codigos-email");
    e.chave_publica = segredo(e.cfg.dados / "chave_publica",
                              "vlm_pub_" + cripto::base64url(cripto::aleatorio(24)));

    e.pool = std::make_unique<Pool>(e.cfg.banco, size_t(std::max(1, e.cfg.tarefas)));
    {
        auto c = e.pool->pegar();
        migrar(*c, e.cfg.sql);
    }

    // A kept-alive connection holds its request thread while idle, so there are more threads
    // than database connections; requests wait for a connection, not for a thread.
    int n = std::max(1, e.cfg.tarefas) * 4;
    e.http.new_task_queue = [n] { return new httplib::ThreadPool(size_t(n)); };
    e.http.set_payload_max_length(size_t(256) << 20);  // the largest session file accepted
    e.http.set_tcp_nodelay(true);  // answers go out at once, not after a delayed ACK
    // Keep connections for many requests: the library closes them after 5 by default, and a
    // burst of reconnections overflows its short accept backlog (a 1-second SYN retry).
    e.http.set_keep_alive_max_count(10000);
    e.http.set_read_timeout(60, 0);
    e.http.set_write_timeout(600, 0);
    e.http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "velmora-servidor: %s %s %d\n", req.method.c_str(), req.path.c_str(),
                     res.status);
    });
    e.http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const std::exception& ex) {
                std::fprintf(stderr, "velmora-servidor: erro interno: %s\n", ex.what());
            } catch (...) {
                std::fprintf(stderr, "velmora-servidor: erro interno\n");
            }
            erro_rest(res, 500, "XX000", "erro interno do servidor");
        });
    rotas_auth(e);
    rotas_fatores(e);
    rotas_rpc(e);
    rotas_admin(e);
    rotas_armazenamento(e);

    if (e.cfg.porta == 0) {
        e.porta = e.http.bind_to_any_port(e.cfg.endereco);
        if (e.porta <= 0) throw std::runtime_error("não consegui abrir uma porta");
    } else {
        if (!e.http.bind_to_port(e.cfg.endereco, e.cfg.porta))
            throw std::runtime_error("não consegui abrir a porta " + std::to_string(e.cfg.porta));
        e.porta = e.cfg.porta;
    }
}

void Servidor::rodar() { e_->http.listen_after_bind(); }

void Servidor::parar() {
    if (e_) e_->http.stop();
}

int Servidor::porta() const { return e_->porta; }

std::string Servidor::base() const {
    return "http://" + e_->cfg.endereco + ":" + std::to_string(e_->porta);
}

const std::string& Servidor::chave_publica() const { return e_->chave_publica; }

bool promover_admin(const std::string& conninfo, const std::string& email) {
    pqxx::connection c(conninfo);
    pqxx::work w(c);
    auto r =
        w.exec_params("UPDATE contas SET papel = 'admin' WHERE email = $1 RETURNING id", email);
    w.commit();
    return !r.empty();
}

}  // namespace velmora::servidor
