// Object storage ("/storage/v1/object/dash-arquivos/…") for session files, signed downloads and
// the deletion of an account. An object's name is the owner's user id, "/" and the SHA-256 of its
// bytes; the caller may only name objects under its own id (reading, writing, deleting), the
// bytes must match the name, and a second upload answers 409. An upload is judged on its head
// before a byte of its body is read: the session must be live, the name the caller's, and the
// announced length must fit the plan's space left once the stored objects and the account's
// other uploads under way are counted; the length is then reserved until the request ends, within
// the account's share of the temporary space. The body reaches the route already on disk (the
// HTTP front wrote it to a temporary file beside the objects and computed its SHA-256 on the
// way); it is flushed and renamed into place, so a reader never sees half a file, and no upload
// is ever held in memory. Object folders are the server user's alone (0700). The quota counts the
// stored objects and the account's records; it is checked again under the account's row lock,
// with the usage read after the lock was taken, so parallel uploads cannot all pass it. Deletion
// takes exact object names (at most 100 per request); names outside the caller's prefix delete
// nothing. Signed addresses carry an expiry and an HMAC of the object name and expiry, so they
// cannot be stretched or pointed at another object.
//
// An object's row and its file agree: the upload places the file before its row commits, and
// the deletion removes rows and files under the same account lock as the upload, files before
// the rows commit, so a re-upload racing a deletion either comes after it (and stays) or before
// it (and goes). A row whose file is missing all the same (a failed commit after the removal, a
// file lost on disk) is no object: a new upload of it is stored, and the quota and the sync's
// file check drop such rows first, so the check lists the file as missing and a client sends it
// again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "cripto.hpp"
#include "interno.hpp"

namespace velmora::servidor {

namespace {

constexpr std::int64_t kVidaAssinatura = 300;

void erro_storage(Resposta& res, int status, const std::string& erro,
                  const std::string& msg) {
    responder(res, status,
              "{\"statusCode\":" + json::texto(std::to_string(status)) +
                  ",\"error\":" + json::texto(erro) + ",\"message\":" + json::texto(msg) + "}");
}

// A folder of the server user's alone, with its missing parents under the storage root.
void pasta_privada(const std::filesystem::path& p) {
    if (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) return;
    if (errno == ENOENT) {
        pasta_privada(p.parent_path());
        if (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) return;
    }
    throw std::runtime_error("não consegui criar uma pasta de objetos");
}

void sincronizar(const std::filesystem::path& p, int modo) {
    int fd = ::open(p.c_str(), modo | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Moves an uploaded body into place. When it is no longer there, an earlier run of the same
// request (retried after a broken database connection) already moved it.
bool colocar(const std::filesystem::path& recebido, const std::filesystem::path& destino) {
    pasta_privada(destino.parent_path());
    if (::access(recebido.c_str(), F_OK) != 0) return ::access(destino.c_str(), F_OK) == 0;
    sincronizar(recebido, O_RDONLY);
    if (::rename(recebido.c_str(), destino.c_str()) != 0) return false;
    sincronizar(destino.parent_path(), O_RDONLY | O_DIRECTORY);
    return true;
}

// An object's file as the answer's body, sent from disk.
bool servir(const std::filesystem::path& arquivo, Resposta& res) {
    int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    res.status = 200;
    res.set_header("Content-Type", "application/octet-stream");
    res.arquivo = fd;
    res.tamanho_arquivo = std::uint64_t(st.st_size);
    return true;
}

std::string assinatura(const Estado& e, const std::string& objeto, std::int64_t expira) {
    return cripto::base64url(
        cripto::hmac_sha256(e.chave_token, "download\n" + objeto + "\n" + std::to_string(expira)));
}

// The caller's object named in the path; otherwise an error is written.
bool objeto_do_chamador(const Chamador& c, const std::string& balde, const std::string& nome,
                        std::string& sha, Resposta& res) {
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

void sem_espaco(Resposta& res) {
    erro_storage(res, 413, "Payload too large", "o arquivo não cabe no espaço do plano");
}

bool no_disco(const std::filesystem::path& arquivo) {
    struct stat st {};
    return ::stat(arquivo.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes the account's row lock, which orders its uploads, deletions and file checks; the plan's
// allowance in bytes, or nothing when the account is gone.
std::optional<std::int64_t> travar_conta(pqxx::work& w, const std::string& conta) {
    auto r =
        w.exec_params("SELECT limite_bytes(plano) FROM contas WHERE id = $1 FOR UPDATE", conta);
    if (r.empty()) return std::nullopt;
    return r[0][0].as<std::int64_t>();
}

std::int64_t uso(pqxx::work& w, const std::string& conta) {
    return w.exec_params("SELECT uso_bytes($1)", conta)[0][0].as<std::int64_t>();
}

// The check of an upload's head (see the top of this file); refuses by writing an answer.
void conferir_envio(Estado& e, Pedido& req, Resposta& res) {
    bool ok = false, existe = false;
    std::string conta;
    std::int64_t limite = 0, usados = 0;
    transacao(e, res, [&](pqxx::work& w) {
        ok = false;
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        std::string sha;
        if (!objeto_do_chamador(*c, req.partes[0], req.partes[1], sha, res)) return;
        auto r = w.exec_params(
            "SELECT limite_bytes(plano), uso_bytes(id), EXISTS (SELECT 1 FROM objetos "
            "WHERE nome = $2) FROM contas WHERE id = $1",
            c->conta, c->conta + "/" + sha);
        if (r.empty()) return;
        conta = c->conta;
        limite = r[0][0].as<std::int64_t>();
        usados = r[0][1].as<std::int64_t>();
        existe = r[0][2].as<bool>() && no_disco(caminho_objeto(e, conta, sha));
        if (usados + std::int64_t(req.anunciado) > limite && travar_conta(w, conta) &&
            esquecer_perdidos(e, w, conta) > 0) {
            usados = uso(w, conta);
            w.commit();
        }
        ok = true;
    });
    // An object already stored is answered after its body, as the application expects.
    if (!ok || existe) return;
    const std::uint64_t n = req.anunciado;
    std::lock_guard g(e.m_envios);
    std::uint64_t& reservados = e.enviando[conta];
    bool cabe = std::uint64_t(std::max<std::int64_t>(0, limite - usados)) >= reservados + n;
    bool vez = reservados + n <= e.cfg.limites.temporarios_por_conta;
    if (!cabe || !vez) {
        if (reservados == 0) e.enviando.erase(conta);
        if (!cabe) return sem_espaco(res);
        erro_storage(res, 503, "SlowDown",
                     "envios demais desta conta ao mesmo tempo: tente de novo em instantes");
        return res.set_header("Retry-After", "5");
    }
    reservados += n;
    // Given back once: by the upload as soon as its object is stored (from then on the stored
    // object counts, and counting both would refuse a parallel upload that fits), else when the
    // request ends.
    auto devolvida = std::make_shared<std::atomic<bool>>(false);
    req.ao_fim = [&e, conta, n, devolvida] {
        if (devolvida->exchange(true)) return;
        std::lock_guard g2(e.m_envios);
        auto it = e.enviando.find(conta);
        if (it == e.enviando.end()) return;
        it->second -= std::min(it->second, n);
        if (it->second == 0) e.enviando.erase(it);
    };
}

void subir(Estado& e, const Pedido& req, Resposta& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        std::string sha;
        if (!objeto_do_chamador(*c, req.partes[0], req.partes[1], sha, res)) return;
        if (req.sha256 != sha)
            return erro_storage(res, 400, "InvalidRequest",
                                "o conteúdo não confere com o nome (SHA-256)");
        // The account row lock serialises the uploads and deletions of one account; the usage
        // is read by a later statement, whose snapshot sees every upload committed before the
        // lock was granted.
        auto limite = travar_conta(w, c->conta);
        if (!limite) return erro_storage(res, 404, "not_found", "conta não encontrada");
        std::string nome = c->conta + "/" + sha;
        const auto arquivo = caminho_objeto(e, c->conta, sha);
        if (!w.exec_params("SELECT 1 FROM objetos WHERE nome = $1", nome).empty()) {
            if (no_disco(arquivo)) {
                if (req.get_header_value("x-upsert") == "true")
                    return responder(res, 200,
                                     "{\"Key\":" + json::texto(kBalde + ("/" + nome)) + "}");
                return erro_storage(res, 409, "Duplicate", "The resource already exists");
            }
            w.exec_params("DELETE FROM objetos WHERE nome = $1", nome);  // a row without its file
        }
        std::int64_t usados = uso(w, c->conta);
        if (usados + std::int64_t(req.tamanho) > *limite && esquecer_perdidos(e, w, c->conta) > 0)
            usados = uso(w, c->conta);
        if (usados + std::int64_t(req.tamanho) > *limite) return sem_espaco(res);
        w.exec_params("INSERT INTO objetos(conta, nome, sha, tamanho) VALUES ($1, $2, $3, $4)",
                      c->conta, nome, sha, std::int64_t(req.tamanho));
        if (!colocar(req.arquivo, arquivo))
            throw std::runtime_error("não consegui gravar um objeto");
        w.commit();
        if (req.ao_fim) req.ao_fim();
        responder(res, 200, "{\"Key\":" + json::texto(kBalde + ("/" + nome)) + "}");
    });
}

void baixar(Estado& e, const Pedido& req, Resposta& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        std::string sha;
        if (!objeto_do_chamador(*c, req.partes[0], req.partes[1], sha, res)) return;
        if (w.exec_params("SELECT 1 FROM objetos WHERE nome = $1", c->conta + "/" + sha).empty() ||
            !servir(caminho_objeto(e, c->conta, sha), res))
            erro_storage(res, 404, "not_found", "Object not found");
    });
}

void apagar(Estado& e, const Pedido& req, Resposta& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        if (req.partes[0] != kBalde)
            return erro_storage(res, 404, "Bucket not found", "Bucket not found");
        auto b = corpo_objeto(req, res);
        if (!b) return;
        const json::Valor* p = b->campo("prefixes");
        if (!p || !p->e_lista() || p->itens.size() > 100)
            return erro_storage(res, 400, "InvalidRequest", "prefixes: de 0 a 100 nomes");
        if (!travar_conta(w, c->conta)) return responder(res, 200, "[]");
        std::string corpo = "[";
        std::vector<std::string> removidos;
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
        // Under the lock, before the rows go: no upload can place one of these files again in
        // between. Should the commit fail, the rows left without files count as missing.
        for (const auto& sha : removidos) {
            std::error_code ec;
            std::filesystem::remove(caminho_objeto(e, c->conta, sha), ec);
        }
        w.commit();
        responder(res, 200, corpo + "]");
    });
}

void assinado(Estado& e, const Pedido& req, const std::string& conta, const std::string& sha,
              Resposta& res) {
    std::string expira_txt = req.get_param_value("expira");
    std::string dada = req.get_param_value("assinatura");
    // Checked: the query is anyone's text, and an expiry past what a signature could carry is
    // simply not a valid one.
    const auto lida = decimal(expira_txt, std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    const bool ok = lida.has_value();
    const std::int64_t expira = ok ? std::int64_t(*lida) : 0;
    if (!ok || !e_uuid(conta) || !e_sha(sha) ||
        !cripto::iguais(dada, assinatura(e, conta + "/" + sha, expira)))
        return erro_storage(res, 403, "InvalidSignature", "assinatura inválida");
    if (expira < e.agora()) return erro_storage(res, 403, "ExpiredSignature", "endereço vencido");
    transacao(e, res, [&](pqxx::work& w) {
        if (w.exec_params("SELECT 1 FROM objetos WHERE nome = $1", conta + "/" + sha).empty() ||
            !servir(caminho_objeto(e, conta, sha), res))
            erro_storage(res, 404, "not_found", "Object not found");
    });
}

}  // namespace

std::filesystem::path caminho_objeto(const Estado& e, const std::string& conta,
                                     const std::string& sha) {
    return e.cfg.objetos / kBalde / conta / sha;
}

int esquecer_perdidos(const Estado& e, pqxx::work& w, const std::string& conta) {
    std::string perdidos = "{";
    int n = 0;
    for (const auto& r : w.exec_params("SELECT sha FROM objetos WHERE conta = $1", conta)) {
        std::string sha = r[0].as<std::string>();
        // Only a file plainly absent is missing. A look that fails otherwise (permissions, an
        // I/O error, a storage folder not mounted or replaced) says nothing about the file, and
        // forgetting rows on it would drop every object of the account: the call fails instead,
        // and the transaction, rolled back, keeps every row.
        struct stat st {};
        const int r_stat = ::stat(caminho_objeto(e, conta, sha).c_str(), &st);
        if (r_stat == 0 && S_ISREG(st.st_mode)) continue;
        if (r_stat == 0 || errno != ENOENT)
            throw std::runtime_error(
                std::string("não consegui conferir os arquivos guardados: ") +
                (r_stat == 0 ? "um objeto não é um arquivo" : std::strerror(errno)));
        perdidos += (n++ ? "," : "") + sha;
    }
    if (n > 0)
        w.exec_params("DELETE FROM objetos WHERE conta = $1 AND sha = ANY($2::text[])", conta,
                      perdidos + "}");
    return n;
}

std::string endereco_assinado(const Estado& e, const Pedido& req,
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
    std::int64_t expira = e.agora() + kVidaAssinatura;
    return base + "/storage/v1/object/sign/" + kBalde + "/" + conta + "/" + sha +
           "?expira=" + std::to_string(expira) +
           "&assinatura=" + assinatura(e, conta + "/" + sha, expira);
}

void excluir_conta(Estado& e, const Pedido& req, Resposta& res) {
    com_banco(e, req, res, [&](pqxx::work& w) {
        auto c = autenticar(e, w, req, res);
        if (!c) return;
        auto b = corpo_objeto(req, res);
        if (!b) return;
        std::string email = b->texto("email").value_or("");
        auto r = w.exec_params("SELECT email FROM contas WHERE id = $1 FOR UPDATE", c->conta);
        if (r.empty() || r[0][0].as<std::string>() != email)
            return erro_rest(res, 400, "P0001", "o e-mail não confere com o desta conta");
        // With a verified factor a password alone (perhaps a stolen one) must not delete it.
        if (c->aal < 2 && tem_verificado(w, c->conta))
            return erro_rest(res, 403, "42501",
                             "confirme a segunda etapa de login antes de excluir a conta");
        w.exec_params("DELETE FROM contas WHERE id = $1", c->conta);
        w.commit();
        std::error_code ec;
        std::filesystem::remove_all(e.cfg.objetos / kBalde / c->conta, ec);
        responder(res, 200, "{\"ok\":true}");
    });
}

void rotas_armazenamento(Estado& e) {
    // The signed route first: the general pattern below would also match it. It carries its own
    // signature instead of the key.
    rota(e, "GET", "/storage/v1/object/sign/*/*/*", Corpo::nenhum, 0,
         [&e](const Pedido& req, Resposta& res) {
             if (req.partes[0] != kBalde)
                 return erro_storage(res, 404, "Bucket not found", "Bucket not found");
             assinado(e, req, req.partes[1], req.partes[2], res);
         });
    auto conferir = [&e](Pedido& req, Resposta& res) { conferir_envio(e, req, res); };
    rota(
        e, "POST", "/storage/v1/object/*/**", Corpo::arquivo, 2,
        [&e](const Pedido& req, Resposta& res) { subir(e, req, res); }, conferir);
    rota(
        e, "PUT", "/storage/v1/object/*/**", Corpo::arquivo, 2,
        [&e](const Pedido& req, Resposta& res) { subir(e, req, res); }, conferir);
    rota(e, "GET", "/storage/v1/object/*/**", Corpo::nenhum, 2,
         [&e](const Pedido& req, Resposta& res) { baixar(e, req, res); });
    rota(e, "DELETE", "/storage/v1/object/*", Corpo::json, 2,
         [&e](const Pedido& req, Resposta& res) { apagar(e, req, res); });
}

}  // namespace velmora::servidor
