// The server object: secrets on first start, migrations, the HTTP front and its routes, and the
// helpers every route shares (answers, the API key, access tokens, the log). Logs name the
// method, the path as sent (never decoded) and the status, with control characters escaped so no
// request can forge a line; a database error is logged by its SQLSTATE only, because its text may
// quote the request's data. Never a body, header, token or code.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cripto.hpp"
#include "interno.hpp"

namespace velmora::servidor {

namespace {

// Reads a secret file, or creates it with mode 0600 holding the given fresh value.
std::string segredo(const std::filesystem::path& arquivo, const std::string& novo) {
    // O_EXCL makes the call fail with EEXIST when the file is already there, so a stored secret is
    // never replaced by the fresh one and the code below reads it instead.
    int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // A short write or a failed fsync counts as a failure, so the caller never goes on with a
        // value that may not survive a power cut.
        bool ok = ::write(fd, novo.data(), novo.size()) == ssize_t(novo.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) throw std::runtime_error("não consegui gravar " + arquivo.string());
        return novo;
    }
    // Only "already exists" leads to reading; a missing folder or a refused permission ends the
    // start here.
    if (errno != EEXIST) throw std::runtime_error("não consegui criar " + arquivo.string());
    struct stat st {};
    // The mask 077 picks the group and other bits: mode 0640 leaves 040, so the file is brought
    // back to 0600, while 0600 leaves 0 and is not touched.
    if (::stat(arquivo.c_str(), &st) == 0 && (st.st_mode & 077)) ::chmod(arquivo.c_str(), 0600);
    std::ifstream f(arquivo, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    // Line feeds and spaces at the end are dropped, so a file saved with a text editor still gives
    // the same secret.
    std::string s = ss.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    if (!f || s.empty()) throw std::runtime_error("segredo vazio em " + arquivo.string());
    return s;
}

// Encoded once and used by both emitir_acesso and ler_acesso. The reader compares this segment
// byte for byte, so a token that names another algorithm, or the same fields in another order, is
// refused before its signature is looked at.
const std::string kCabecalho = cripto::base64url(R"({"alg":"HS256","typ":"JWT"})");

std::int64_t relogio_do_sistema() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// True when any text of the value, object keys included, holds a NUL.
bool tem_nul(const json::Valor& v) {
    // A text answers at once; arrays and objects are searched by recursion, keys before their
    // values, and the first NUL found ends the search.
    if (v.tipo == json::Tipo::texto) return v.s.find('\0') != std::string::npos;
    for (const auto& i : v.itens)
        if (tem_nul(i)) return true;
    for (const auto& [k, m] : v.membros)
        if (k.find('\0') != std::string::npos || tem_nul(m)) return true;
    return false;
}

// A folder that only the server's user may enter: created with mode 0700, and brought back to
// it when it exists (folders made by earlier versions were 0755).
void pasta_privada(const std::filesystem::path& p) {
    // The mode is set in a second step because create_directories leaves an existing folder as it
    // is and gives a new one the default mode less the umask.
    std::filesystem::create_directories(p);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

}  // namespace

// Whole seconds of the system clock, whatever cfg.relogio says; times that must follow the
// configured clock come from Estado.
std::int64_t agora() { return relogio_do_sistema() / 1000; }

int processadores() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // The affinity mask counts the processors this process may run on, which can be fewer than the
    // machine has, for example under taskset.
    if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

std::string senha_hash(Estado& e, const Pedido& req, std::string_view senha) {
    // The place is waited for before the slow derivation and held until the function returns. It
    // needs a named variable: a temporary would be destroyed before the hashing starts.
    auto vaga = e.senhas.esperar(req.grupo);
    return cripto::senha_hash(senha, e.cfg.iteracoes);
}

bool senha_confere(Estado& e, const Pedido& req, std::string_view senha, std::string_view hash) {
    // Checks wait on the same e.senhas as new hashes, so both share one limit. The iteration count
    // is not passed here, so changing cfg.iteracoes affects new hashes only.
    auto vaga = e.senhas.esperar(req.grupo);
    return cripto::senha_confere(senha, hash);
}

std::int64_t Estado::agora_ms() const { return cfg.relogio ? cfg.relogio() : relogio_do_sistema(); }

std::string escapar(std::string_view s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        // The backslash is escaped as well, so the result can be told apart from what a client
        // typed: a real line feed becomes \x0a, while the four typed characters \x0a become
        // \x5cx0a. UTF-8 letters come out as bytes, é as \xc3\xa9.
        if (c < 0x20 || c > 0x7E || c == '\\') {
            out += "\\x";
            out += d[c >> 4];
            out += d[c & 15];
        } else {
            out += char(c);
        }
    }
    // An empty text prints as "-", so a log line keeps its number of fields.
    return out.empty() ? "-" : out;
}

void diario(const Estado& e, const std::string& linha) {
    // Text that came from a request was escaped by its caller; this keeps any other control
    // character from ever breaking a line.
    std::string l;
    // Unlike escapar, this lets bytes from 0x80 up through, so accented messages stay readable,
    // and also the backslash, so text already escaped is not escaped twice.
    for (unsigned char c : linha) {
        if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            l += b;
        } else {
            l += char(c);
        }
    }
    if (e.cfg.diario)
        e.cfg.diario(l);
    else
        std::fprintf(stderr, "%s\n", l.c_str());
}

void responder(Resposta& res, int status, const std::string& corpo) {
    res.status = status;
    res.set_content(corpo, "application/json");
}

// Here "code" is the numeric status and the text code goes in "error_code"; erro_rest puts the
// text code in "code". json::texto supplies the quotes, so neither function adds them.
void erro_auth(Resposta& res, int status, std::string_view codigo, std::string_view msg) {
    responder(res, status,
              "{\"code\":" + std::to_string(status) + ",\"error_code\":" + json::texto(codigo) +
                  ",\"msg\":" + json::texto(msg) + "}");
}

void erro_rest(Resposta& res, int status, std::string_view codigo, std::string_view msg) {
    responder(res, status,
              "{\"code\":" + json::texto(codigo) + ",\"message\":" + json::texto(msg) +
                  ",\"details\":null,\"hint\":null}");
}

// On a mismatch the 401 is already in res, so a caller that gets false must return without writing
// another answer.
bool apikey_ok(Estado& e, const Pedido& req, Resposta& res) {
    if (cripto::iguais(req.get_header_value("apikey"), e.chave_publica)) return true;
    responder(res, 401, R"({"message":"Invalid API key","hint":"apikey ausente ou errada"})");
    return false;
}

std::string emitir_acesso(const Estado& e, const Chamador& c, std::int64_t expira) {
    // The level travels as text, "aal1" or "aal2", which is how ler_acesso reads it back. expira
    // is in seconds.
    std::string carga = "{\"sub\":" + json::texto(c.conta) + ",\"sid\":" + json::texto(c.sessao) +
                        ",\"email\":" + json::texto(c.email) + ",\"aal\":\"aal" +
                        std::to_string(c.aal) +
                        "\",\"role\":\"authenticated\",\"iat\":" + std::to_string(agora()) +
                        ",\"exp\":" + std::to_string(expira) + "}";
    // The signature covers the encoded header and payload with the dot between them, the same text
    // ler_acesso takes as everything before the second dot.
    std::string corpo = kCabecalho + "." + cripto::base64url(carga);
    return corpo + "." + cripto::base64url(cripto::hmac_sha256(e.chave_token, corpo));
}

// Checks form, signature and expiry without asking the database. exp may be null and is written
// only on success.
std::optional<Chamador> ler_acesso(const Estado& e, std::string_view token, std::int64_t* exp) {
    // The length is bounded before any decoding or hashing is spent on the token.
    if (token.size() > 4096) return std::nullopt;
    size_t a = token.find('.');
    if (a == std::string_view::npos || token.substr(0, a) != kCabecalho) return std::nullopt;
    size_t b = token.find('.', a + 1);
    if (b == std::string_view::npos) return std::nullopt;
    auto assinatura = cripto::de_base64url(token.substr(b + 1));
    // The signature is checked before the payload is decoded, so the JSON parser only sees text
    // signed with chave_token.
    if (!assinatura ||
        !cripto::iguais(*assinatura, cripto::hmac_sha256(e.chave_token, token.substr(0, b))))
        return std::nullopt;
    // The fixed header has 36 characters, so a is 36; with a payload of 200 characters b is 237,
    // and b - a - 1 gives 200 back.
    auto carga = cripto::de_base64url(token.substr(a + 1, b - a - 1));
    if (!carga) return std::nullopt;
    auto v = json::ler(*carga);
    if (!v || !v->e_objeto()) return std::nullopt;
    const json::Valor* ev = v->campo("exp");
    // A missing or non-integer exp becomes 0, which the expiry test below refuses.
    std::int64_t expira = ev && ev->inteiro() ? *ev->inteiro() : 0;
    auto sub = v->texto("sub"), sid = v->texto("sid"), aal = v->texto("aal");
    // A token whose exp equals the current second has already expired.
    if (!sub || !sid || !aal || expira <= e.agora()) return std::nullopt;
    if (exp) *exp = expira;
    // Any level other than "aal2" counts as 1, the weaker one, and a missing e-mail becomes an
    // empty text instead of a refusal.
    Chamador c{*sub, *sid, v->texto("email").value_or(""), *aal == "aal2" ? 2 : 1};
    return c;
}

std::optional<Chamador> token_do_pedido(const Estado& e, const Pedido& req) {
    std::string h = req.get_header_value("Authorization");
    const std::string prefixo = "Bearer ";
    // On a value shorter than the prefix, compare looks at what there is and reports a difference,
    // so an empty header needs no test of its own. The match is case-sensitive.
    if (h.compare(0, prefixo.size(), prefixo) != 0) return std::nullopt;
    return ler_acesso(e, std::string_view(h).substr(prefixo.size()));
}

std::optional<Chamador> autenticar(Estado& e, pqxx::work& w, const Pedido& req,
                                   Resposta& res) {
    std::optional<Chamador> c = token_do_pedido(e, req);
    if (c) {
        // A signed token is not enough: the session must exist, belong to the token's account, not
        // be ended and be younger than vida_sessao (31,536,000 seconds by default), and the
        // account must not be disabled. Ending a session thus takes effect at the next request,
        // even if its token has time left.
        auto r = w.exec_params(
            "SELECT s.aal FROM sessoes s JOIN contas c ON c.id = s.conta "
            "WHERE s.id = $1 AND s.conta = $2 AND NOT s.encerrada AND NOT c.desativado "
            "AND s.criado > to_timestamp($3)",
            c->sessao, c->conta, e.agora() - e.cfg.vida_sessao);
        if (!r.empty()) {
            // The weaker of the token's level and the session's: removing the last verified
            // factor lowers sessions whose tokens still say otherwise.
            c->aal = std::min(c->aal, r[0][0].as<int>());
            return c;
        }
    }
    // One answer serves a missing, malformed or expired token and an ended session, so the client
    // is not told which it was.
    erro_auth(res, 401, "bad_jwt", "invalid JWT: token is expired or the session ended");
    return std::nullopt;
}

std::optional<json::Valor> corpo_objeto(const Pedido& req, Resposta& res,
                                        bool forma_auth) {
    // Values are counted before parsing, because a parsed value takes far more memory than its one
    // or two characters of text. A max_marcas of 0 turns the limit off.
    if (req.max_marcas && json::marcas(req.body, req.max_marcas) > req.max_marcas) {
        erro_rest(res, 413, "HTTP413", "o corpo tem valores JSON demais");
        return std::nullopt;
    }
    std::string motivo;
    auto v = json::ler(req.body, &motivo);
    if (v && v->e_objeto()) {
        // PostgreSQL text cannot hold a NUL, so the body is refused here with a clear 400 instead
        // of failing later in a query.
        if (!tem_nul(*v)) return v;
        std::string msg = "texto com o caractere NUL";
        if (forma_auth)
            erro_auth(res, 400, "validation_failed", msg);
        else
            erro_rest(res, 400, "22023", msg);
        return std::nullopt;
    }
    // Reached both by text that does not parse and by valid JSON of another type, such as [1].
    std::string msg = "o corpo tem de ser um objeto JSON";
    if (forma_auth)
        erro_auth(res, 400, "bad_json", msg);
    else
        erro_rest(res, 400, "PGRST102", msg);
    return std::nullopt;
}

bool tem_verificado(pqxx::work& w, const std::string& conta) {
    return !w.exec_params("SELECT 1 FROM fatores WHERE conta = $1 AND status = 'verified'", conta)
                .empty();
}

bool triagem(Estado& e, const Pedido& req, const Rota& rota, Resposta& res) {
    // Two Authorization fields leave it to each reader which one counts.
    int autorizacoes = 0;
    for (const auto& campo : req.headers) autorizacoes += mesmo_nome(campo.first, "Authorization");
    if (autorizacoes > 1) {
        erro_auth(res, 400, "validation_failed", "o pedido tem mais de um campo Authorization");
        return false;
    }
    // The levels add up: 0 asks for nothing, 1 for the API key, 2 or more also for a token that
    // reads. The token test does not ask the database, so a handler still needs autenticar to
    // learn whether the session is alive.
    int exige = rota.exige;
    if (exige >= 1 && !apikey_ok(e, req, res)) return false;
    if (exige >= 2 && !token_do_pedido(e, req)) {
        erro_auth(res, 401, "bad_jwt", "invalid JWT: token is expired or the session ended");
        return false;
    }
    return true;
}

std::string novo_uuid() {
    std::string b = cripto::aleatorio(16);
    // Sets the version and variant bits of a random UUID: a byte 0xE7 becomes 0x47 at index 6 and
    // 0xA7 at index 8, so the third group starts with 4 and the fourth with 8, 9, a or b.
    b[6] = char((b[6] & 0x0F) | 0x40);
    b[8] = char((b[8] & 0x3F) | 0x80);
    std::string h = cripto::hex(b);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
           "-" + h.substr(20);
}

// Only the lowercase form passes, so one id has one spelling; the version and variant digits are
// not checked.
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

void rota(Estado& e, const char* metodo, const std::string& padrao, Corpo corpo, int exige,
          Manipulador f, Conferencia antes) {
    // Each route registered here first gives the periodic cleaning its chance, then runs its
    // handler. antes goes on unwrapped, so it runs without that step.
    Manipulador com_faxina = [&e, f = std::move(f)](const Pedido& req, Resposta& res) {
        faxina_se_devida(e);
        f(req, res);
    };
    e.http->rota(metodo, padrao, corpo, exige, std::move(com_faxina), std::move(antes));
}

// The order matters: folders before the secrets and uploads they hold, secrets and migrated tables
// before the routes that use them, and the port last, so it opens with every route in place.
void Servidor::iniciar() {
    Estado& e = *e_;
    std::filesystem::create_directories(e.cfg.dados);
    std::filesystem::permissions(e.cfg.dados, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // Session files are readable by the server's user only, folders included.
    pasta_privada(e.cfg.objetos);
    pasta_privada(e.cfg.objetos / kBalde);
    pasta_privada(e.cfg.objetos / ".recebendo");
    // is_directory follows links, so links are excluded by name; otherwise the mode change could
    // reach a folder outside the storage root.
    for (const auto& d : std::filesystem::directory_iterator(e.cfg.objetos / kBalde))
        if (d.is_directory() && !d.is_symlink()) pasta_privada(d.path());
    // Upload bodies left behind by a stop in the middle of one.
    for (const auto& d : std::filesystem::directory_iterator(e.cfg.objetos / ".recebendo")) {
        // With an error code, a leftover that cannot be removed does not stop the start.
        std::error_code ec;
        std::filesystem::remove(d.path(), ec);
    }
    // 32 random bytes make 64 hex digits. A fresh value is drawn on every start and dropped when
    // the file already exists.
    std::string chave_hex =
        segredo(e.cfg.dados / "chave_token", cripto::hex(cripto::aleatorio(32)));
    if (chave_hex.size() != 64) throw std::runtime_error("chave_token inválida");
    e.chave_token.clear();
    // Two digits make one byte: "7f" becomes 127.
    for (size_t i = 0; i < 64; i += 2)
        e.chave_token += char(std::stoi(chave_hex.substr(i, 2), nullptr, 16));
    // Each label gives its own key from the one stored secret, so replacing the chave_token file
    // changes these two along with the token key.
    e.chave_segredos = cripto::hmac_sha256(e.chave_token, "segredos-totp");
    e.chave_codigos = cripto::hmac_sha256(e.chave_token, "codigos-email");
    e.chave_publica = segredo(e.cfg.dados / "chave_publica",
                              "vlm_pub_" + cripto::base64url(cripto::aleatorio(24)));

    e.pool = std::make_unique<Pool>(e.cfg.banco, size_t(std::max(1, e.cfg.tarefas)));
    {
        // The inner block ends the use of this connection before the server goes on; with tarefas
        // at 1 it is the only one in the pool.
        auto c = e.pool->pegar();
        migrar(*c, e.cfg.sql);
    }
    iniciar_correio(e);

    Recepcao::Ajustes a;
    a.limites = e.cfg.limites;
    // The lambdas outlive this function; they refer to the Estado that e_ owns, not to a local, so
    // they stay valid after it returns.
    a.relogio = [&e] { return e.agora_ms(); };
    // Workers only run complete requests; a few more than the database connections keep the
    // database busy while others hash passwords.
    a.trabalhadores = std::max(1, e.cfg.tarefas) * 2;
    a.temporarios = e.cfg.objetos / ".recebendo";
    a.triagem = [&e](const Pedido& req, const Rota& r, Resposta& res) {
        return triagem(e, req, r, res);
    };
    a.respondido = [&e](const Pedido& req, const Resposta& res) {
        std::string metodo = escapar(req.method), caminho = escapar(req.path);
        if (e.cfg.observador) e.cfg.observador(metodo, caminho, res.status);
        diario(e, "velmora-servidor: " + metodo + " " + caminho + " " + std::to_string(res.status));
    };
    a.falha = [&e](const Pedido&, Resposta& res, std::exception_ptr ep) {
        // Rethrowing lets the catch clauses sort the error by type. sql_error and
        // broken_connection derive from pqxx::failure, so they must come before it.
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const pqxx::sql_error& ex) {
            diario(e, "velmora-servidor: erro do banco " +
                          (ex.sqlstate().empty() ? std::string("?") : ex.sqlstate()));
        } catch (const pqxx::broken_connection&) {
            diario(e, "velmora-servidor: a conexão com o banco caiu");
        } catch (const pqxx::failure&) {
            diario(e, "velmora-servidor: erro do banco");
        } catch (const std::exception& ex) {
            diario(e, std::string("velmora-servidor: erro interno: ") + ex.what());
        } catch (...) {
            diario(e, "velmora-servidor: erro interno");
        }
        erro_rest(res, 500, "XX000", "erro interno do servidor");
    };
    e.http = std::make_unique<Recepcao>(std::move(a));
    rotas_auth(e);
    rotas_fatores(e);
    rotas_rpc(e);
    rotas_admin(e);
    rotas_armazenamento(e);
    // With cfg.porta at 0 the system picks the port, so the one returned is kept for porta() and
    // base().
    e.porta = e.http->abrir(e.cfg.endereco, e.cfg.porta);
}

void Servidor::rodar() { e_->http->rodar(); }

void Servidor::parar() {
    // http is null until iniciar creates it, so the destructor of a server that never started does
    // nothing here.
    if (e_ && e_->http) e_->http->parar();
}

int Servidor::porta() const { return e_->porta; }

std::string Servidor::base() const {
    return "http://" + e_->cfg.endereco + ":" + std::to_string(e_->porta);
}

const std::string& Servidor::chave_publica() const { return e_->chave_publica; }

bool promover_admin(const std::string& conninfo, const std::string& email) {
    pqxx::connection c(conninfo);
    pqxx::work w(c);
    // RETURNING gives one row for each account matched, so an account that is already an
    // administrator also yields true.
    auto r =
        w.exec_params("UPDATE contas SET papel = 'admin' WHERE email = $1 RETURNING id", email);
    w.commit();
    return !r.empty();
}

}  // namespace velmora::servidor
