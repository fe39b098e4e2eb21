// Object storage ("/storage/v1/object/dash-arquivos/…") for session files, signed downloads and
// the deletion of an account. An object's name is the owner's user id, "/" and the SHA-256 of its
// bytes; the caller may only name objects under its own id (reading, writing, deleting), the
// bytes must match the name, and a second upload answers 409. Files are written to a temporary
// name beside the final one, flushed and renamed, so a reader never sees half a file. Deletion
// takes exact object names (at most 100 per request); names outside the caller's prefix delete
// nothing. Signed addresses carry an expiry and an HMAC of the object name and expiry, so they
// cannot be stretched or pointed at another object.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "cripto.hpp"
#include "interno.hpp"

namespace velmora::servidor {

namespace {

constexpr std::int64_t kVidaAssinatura = 300;

void erro_storage(httplib::Response& res, int status, const std::string& erro,
                  const std::string& msg) {
    responder(res, status,
              "{\"statusCode\":" + json::texto(std::to_string(status)) +
                  ",\"error\":" + json::texto(erro) + ",\"message\":" + json::texto(msg) + "}");
}

bool gravar_atomico(const std::filesystem::path& destino, const std::string& bytes) {
    std::filesystem::create_directories(destino.parent_path());
    std::filesystem::path tmp = destino.string() + ".tmp-" + cripto::hex(cripto::aleatorio(6));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t feito = 0;
    bool ok = true;
    while (ok && feito < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            feito += size_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (ok) ok = ::rename(tmp.c_str(), destino.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    int d = ::open(destino.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return true;
}

bool servir(const std::filesystem::path& arquivo, httplib::Response& res) {
    std::ifstream f(arquivo, std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    res.status = 200;
    res.set_content(ss.str(), "application/octet-stream");
    return true;
}

std::string assinatura(const Estado& e, const std::string& objeto, std::int64_t expira) {
    return cripto::base64url(
        cripto::hmac_sha256(e.chave_token, "download\n" + objeto + "\n" + std::to_string(expira)));
}

// The caller's object named in the path; otherwise an error is written.
bool objeto_do_chamador(const Chamador& c, const std::string& balde, const std::string& nome,
                        std::string& sha, httplib::Response& res) {
    if (balde != kBalde) {
        erro_storage(res, 404, "Bucket not found", "Bucket not found");
        return false;
    }
    if (nome.size() <= c.conta.size() || nome.compare(0, c.conta.size(), c.conta) != 0 ||
        nome[c.conta.size()] != '/') {
        erro_storage(res, 403, "Unauthorized", "new row violates row-level security policy");
        return false;
    }
    sha = nome.substr(c.conta.size() + 1);
    if (!e_sha(sha)) {
        erro_storage(res, 400, "InvalidKey", "o nome do objeto tem de ser o SHA-256 do arquivo");
        return false;
    }
    return true;
}

void subir(Estado& e, const httplib::Request& req, httplib::Response& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        std::string sha;
        if (!objeto_do_chamador(*c, req.matches[1], req.matches[2], sha, res)) return;
        if (cripto::sha256_hex(req.body) != sha)
            return erro_storage(res, 400, "InvalidRequest",
                                "o conteúdo não confere com o nome (SHA-256)");
        // The account row lock serialises the uploads of one account for the quota check.
        auto conta = w.exec_params(
            "SELECT limite_bytes(plano), (SELECT coalesce(sum(tamanho), 0) FROM objetos "
            "WHERE conta = $1) FROM contas WHERE id = $1 FOR UPDATE",
            c->conta);
        std::string nome = c->conta + "/" + sha;
        bool existe = !w.exec_params("SELECT 1 FROM objetos WHERE nome = $1", nome).empty();
        if (existe) {
            if (req.get_header_value("x-upsert") == "true")
                return responder(res, 200, "{\"Key\":" + json::texto(kBalde + ("/" + nome)) + "}");
            return erro_storage(res, 409, "Duplicate", "The resource already exists");
        }
        std::int64_t limite = conta[0][0].as<std::int64_t>();
        std::int64_t usados = conta[0][1].as<std::int64_t>();
        if (usados + std::int64_t(req.body.size()) > limite)
            return erro_storage(res, 413, "Payload too large",
                                "o arquivo não cabe no espaço do plano");
        w.exec_params("INSERT INTO objetos(conta, nome, sha, tamanho) VALUES ($1, $2, $3, $4)",
                      c->conta, nome, sha, std::int64_t(req.body.size()));
        if (!gravar_atomico(caminho_objeto(e, c->conta, sha), req.body))
            throw std::runtime_error("não consegui gravar um objeto");
        w.commit();
        responder(res, 200, "{\"Key\":" + json::texto(kBalde + ("/" + nome)) + "}");
    });
}

void baixar(Estado& e, const httplib::Request& req, httplib::Response& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        std::string sha;
        if (!objeto_do_chamador(*c, req.matches[1], req.matches[2], sha, res)) return;
        if (w.exec_params("SELECT 1 FROM objetos WHERE nome = $1", c->conta + "/" + sha).empty() ||
            !servir(caminho_objeto(e, c->conta, sha), res))
            erro_storage(res, 404, "not_found", "Object not found");
    });
}

void apagar(Estado& e, const httplib::Request& req, httplib::Response& res) {
    std::vector<std::string> removidos;
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        if (std::string(req.matches[1]) != kBalde)
            return erro_storage(res, 404, "Bucket not found", "Bucket not found");
        auto b = corpo_objeto(req, res);
        if (!b) return;
        const json::Valor* p = b->campo("prefixes");
        if (!p || !p->e_lista() || p->itens.size() > 100)
            return erro_storage(res, 400, "InvalidRequest", "prefixes: de 0 a 100 nomes");
        std::string corpo = "[";
        for (const auto& item : p->itens) {
            if (!item.e_texto()) continue;
            const std::string& nome = item.s;
            // Only exact names under the caller's own id; anything else is ignored.
            if (nome.size() != c->conta.size() + 65 || nome.compare(0, c->conta.size(), c->conta) ||
                nome[c->conta.size()] != '/' || !e_sha(nome.substr(c->conta.size() + 1)))
                continue;
            auto r = w.exec_params(
                "DELETE FROM objetos WHERE nome = $1 AND conta = $2 "
                "RETURNING sha",
                nome, c->conta);
            if (r.empty()) continue;
            removidos.push_back(r[0][0].as<std::string>());
            if (corpo.size() > 1) corpo += ',';
            corpo += "{\"name\":" + json::texto(nome) + ",\"bucket_id\":\"dash-arquivos\"}";
        }
        w.commit();
        for (const auto& sha : removidos) {
            std::error_code ec;
            std::filesystem::remove(caminho_objeto(e, c->conta, sha), ec);
        }
        responder(res, 200, corpo + "]");
    });
}

void assinado(Estado& e, const httplib::Request& req, const std::string& conta,
              const std::string& sha, httplib::Response& res) {
    std::string expira_txt = req.get_param_value("expira");
    std::string dada = req.get_param_value("assinatura");
    std::int64_t expira = 0;
    bool ok = !expira_txt.empty() && expira_txt.size() < 19;
    for (char ch : expira_txt) {
        if (ch < '0' || ch > '9')
            ok = false;
        else
            expira = expira * 10 + (ch - '0');
    }
    if (!ok || !e_uuid(conta) || !e_sha(sha) ||
        !cripto::iguais(dada, assinatura(e, conta + "/" + sha, expira)))
        return erro_storage(res, 403, "InvalidSignature", "assinatura inválida");
    if (expira < agora()) return erro_storage(res, 403, "ExpiredSignature", "endereço vencido");
    auto c = e.pool->pegar();
    pqxx::work w(*c);
    if (w.exec_params("SELECT 1 FROM objetos WHERE nome = $1", conta + "/" + sha).empty() ||
        !servir(caminho_objeto(e, conta, sha), res))
        erro_storage(res, 404, "not_found", "Object not found");
}

}  // namespace

std::filesystem::path caminho_objeto(const Estado& e, const std::string& conta,
                                     const std::string& sha) {
    return e.cfg.objetos / kBalde / conta / sha;
}

std::string endereco_assinado(const Estado& e, const httplib::Request& req,
                              const std::string& conta, const std::string& sha) {
    std::string base = e.cfg.publico;
    if (base.empty()) {
        std::string host = req.get_header_value("Host");
        bool limpo = !host.empty() && host.size() < 256;
        for (char c : host)
            limpo = limpo && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                              c == ':' || c == '[' || c == ']');
        base = "http://" + (limpo ? host : e.cfg.endereco + ":" + std::to_string(e.porta));
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::int64_t expira = agora() + kVidaAssinatura;
    return base + "/storage/v1/object/sign/" + kBalde + "/" + conta + "/" + sha +
           "?expira=" + std::to_string(expira) +
           "&assinatura=" + assinatura(e, conta + "/" + sha, expira);
}

void excluir_conta(Estado& e, const httplib::Request& req, httplib::Response& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        auto b = corpo_objeto(req, res);
        if (!b) return;
        std::string email = b->texto("email").value_or("");
        auto r = w.exec_params("SELECT email FROM contas WHERE id = $1 FOR UPDATE", c->conta);
        if (r.empty() || r[0][0].as<std::string>() != email)
            return erro_rest(res, 400, "P0001", "o e-mail não confere com o desta conta");
        w.exec_params("DELETE FROM contas WHERE id = $1", c->conta);
        w.commit();
        std::error_code ec;
        std::filesystem::remove_all(e.cfg.objetos / kBalde / c->conta, ec);
        responder(res, 200, "{\"ok\":true}");
    });
}

void rotas_armazenamento(Estado& e) {
    auto& h = e.http;
    // The signed route first: the general pattern below would also match it.
    h.Get(R"(/storage/v1/object/sign/([^/]+)/([^/]+)/([^/]+))",
          [&e](const httplib::Request& req, httplib::Response& res) {
              if (std::string(req.matches[1]) != kBalde)
                  return erro_storage(res, 404, "Bucket not found", "Bucket not found");
              assinado(e, req, req.matches[2], req.matches[3], res);
          });
    h.Post(R"(/storage/v1/object/([^/]+)/(.+))",
           [&e](const auto& req, auto& res) { subir(e, req, res); });
    h.Put(R"(/storage/v1/object/([^/]+)/(.+))",
          [&e](const auto& req, auto& res) { subir(e, req, res); });
    h.Get(R"(/storage/v1/object/([^/]+)/(.+))",
          [&e](const auto& req, auto& res) { baixar(e, req, res); });
    h.Delete(R"(/storage/v1/object/([^/]+))",
             [&e](const auto& req, auto& res) { apagar(e, req, res); });
}

}  // namespace velmora::servidor
