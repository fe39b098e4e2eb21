// The HTTP front on libmicrohttpd: see recepcao.hpp. The library calls in on its own threads:
// the accept policy (who gets in), the connection notices (a connection's record), the request
// line (a request's record, with the target as sent), the access handler (the head, each piece
// of the body, the end) and the completion notice (clean-up). A complete request suspends its
// connection and goes to the workers through its address group's turn; the worker writes the
// answer into the request's record and resumes the connection, and the access handler, called
// again, hands the answer to the library. rodar() is the watchdog: every tick it ends connections
// past their head deadline or idle too long and bodies below the minimum pace (answering 408 on
// the socket first: the library only reads it then), and releases answers held until a time.
//
// One mutex guards the connection records' watch fields, the counts, the turns and the worker
// queue; it is never held across a call into the library, a route or a system call that may
// block, except the watchdog's non-blocking send and shutdown of a socket the library cannot
// close meanwhile (the connection's closing notice, which comes before the close, waits for it).
#include "recepcao.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "cripto.hpp"
#include "fila_justa.hpp"
#include "portaria.hpp"

namespace velmora::servidor {

namespace {

// A refused body of at most this many bytes is read and dropped before the answer; past it the
// answer goes at once and the connection closes.
constexpr std::uint64_t kDescarteMax = std::uint64_t(64) << 20;
// What a route without a body accepts all the same: an empty JSON object, which common clients
// send with every POST.
constexpr std::uint64_t kCorpoVazioMax = 64;
constexpr int kTique_ms = 50;
// A body at least this large, let go, has the watchdog give free memory back to the system.
constexpr std::uint64_t kAparar = std::uint64_t(1) << 20;
// Seconds a client refused for want of room is asked to wait (Retry-After).
constexpr int kVolte_s = 5;

enum class Fase { cabeca, corpo, ocupada, ociosa };

struct Chamado;

// One TCP connection. The watch fields (fase to atual) are guarded by Nucleo::m.
struct Conexao {
    MHD_Connection* mhd = nullptr;
    int fd = -1;
    std::string ip, grupo;
    std::uint64_t pedidos = 0;  // requests begun on it (the library's thread only)
    Fase fase = Fase::cabeca;
    std::int64_t prazo = 0;       // of the head (cabeca)
    std::int64_t desde = 0;       // idle since (ociosa)
    std::int64_t prazo_corpo = 0;  // of the whole current body (corpo)
    std::uint64_t recebidos = 0;  // bytes of the current body
    Ritmo ritmo;
    bool morta = false;  // ended by the watchdog
    Chamado* atual = nullptr;
};

enum class Etapa { cabeca, conferindo, corpo, descartando, fila, pronto, entregue };

// One request, from its request line to its completion notice.
struct Chamado {
    Conexao* con = nullptr;
    std::string alvo;  // as sent
    Pedido pedido;
    const Rota* rota = nullptr;
    Etapa etapa = Etapa::cabeca;
    std::unique_ptr<Resposta> resposta;  // ready to hand to the library
    std::unique_ptr<Resposta> recusa;    // the refusal of the check before the body
    bool fechar = false;                 // the answer ends the connection
    bool expect = false;                 // the client waits for 100 Continue
    bool vez = false;                    // holds a turn of its address group
    bool registrado = false;             // its answer was logged
    bool na_mao = false;                 // its refusal was written to the socket by the front
    int fd_corpo = -1;
    std::unique_ptr<cripto::Sha256> sha;
    std::uint64_t reserva = 0;  // bytes of temporary files reserved
    std::uint64_t memoria = 0;  // bytes of body reserved in memory
};

void quickack(int fd) {
    // Acknowledge what came at once: a client that sends its head and body in two writes with
    // Nagle's algorithm on waits for this acknowledgement before the second.
    int um = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &um, sizeof um);
}

std::string minusculas(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A body a route without one accepts: nothing, or an empty JSON object.
bool objeto_vazio(std::string_view s) {
    auto espaco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && espaco(s.front())) s.remove_prefix(1);
    while (!s.empty() && espaco(s.back())) s.remove_suffix(1);
    if (s.empty()) return true;
    if (s.size() < 2 || s.front() != '{' || s.back() != '}') return false;
    s = s.substr(1, s.size() - 2);
    for (char c : s)
        if (!espaco(c)) return false;
    return true;
}

unsigned segundos(std::int64_t ms) { return unsigned(std::max<std::int64_t>(1, (ms + 999) / 1000)); }

const char* motivo(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 417: return "Expectation Failed";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// Writes a small answer straight to the socket and ends the writing side. Only for a socket the
// library is reading and not writing (before a request's answer was queued): a refusal sent while
// the refused body is still coming, and the watchdog's 408. The socket's buffer takes a few
// hundred bytes at once, so one non-blocking send is enough.
void escrever_na_mao(int fd, const Resposta& r) {
    std::string s = "HTTP/1.1 " + std::to_string(r.status) + " " + motivo(r.status) + "\r\n";
    for (const auto& [k, v] : r.headers) s += k + ": " + v + "\r\n";
    s += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" +
         r.body;
    (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
}

}  // namespace

void erro_frente(Resposta& r, int status, const char* msg) {
    r.status = status;
    r.set_content(std::string("{\"code\":\"HTTP") + std::to_string(status) + "\",\"message\":\"" +
                      msg + "\",\"details\":null,\"hint\":null}",
                  "application/json");
}

struct Recepcao::Nucleo {
    Recepcao& r;
    const Ajustes& a;
    Limites lim;  // the settings' limits, the connection cap fitted to the descriptors
    MHD_Daemon* d = nullptr;
    int ouvinte = -1;
    bool ipv6 = false;
    int aviso = -1;  // eventfd written by parar()
    std::atomic<bool> parando{false};

    std::mutex m;
    std::unordered_set<Conexao*> conexoes;
    std::unordered_map<std::string, int> por_grupo;
    int abertas = 0;
    int mortas = 0;  // of the open ones, those ended by the front and about to close
    std::uint64_t temporarios = 0;
    std::uint64_t corpos = 0;  // announced bytes of the bodies held in memory
    std::unordered_map<std::string, std::uint64_t> corpos_grupo;
    bool aparar = false;  // a large body was let go: give freed memory back to the system
    std::chrono::steady_clock::time_point aparado{};
    struct Turno {
        int ativos = 0;
        std::deque<Chamado*> fila;
    };
    std::unordered_map<std::string, Turno> turnos;
    FilaJusta<Chamado*> tarefas;  // for the workers, the address groups in turn
    std::vector<Chamado*> adiadas;  // answered, held until their time
    bool fechado = false;           // stopping: no new work
    std::condition_variable cv;
    std::vector<std::thread> trabalhadores;

    explicit Nucleo(Recepcao& rr) : r(rr), a(rr.a_), lim(rr.a_.limites) {}

    std::int64_t agora() const { return a.relogio(); }

    // --- answers -------------------------------------------------------------------------------

    void registrar(Chamado& c, const Resposta& res) {
        if (c.registrado) return;
        c.registrado = true;
        if (a.respondido) a.respondido(c.pedido, res);
    }

    // Hands the ready answer to the library.
    MHD_Result entregar(MHD_Connection* mc, Chamado& c) {
        std::unique_ptr<Resposta> res = std::move(c.resposta);
        c.etapa = Etapa::entregue;
        MHD_Response* mr = nullptr;
        if (res->arquivo >= 0) {
            mr = MHD_create_response_from_fd64(res->tamanho_arquivo, res->arquivo);
            if (mr) res->arquivo = -1;  // the library closes it
        } else {
            auto* corpo = new std::string(std::move(res->body));
            mr = MHD_create_response_from_buffer_with_free_callback_cls(
                corpo->size(), corpo->data(),
                [](void* p) { delete static_cast<std::string*>(p); }, corpo);
            if (!mr) delete corpo;
        }
        if (!mr) return MHD_NO;
        for (const auto& [k, v] : res->headers) {
            if (mesmo_nome(k, "Content-Length") || mesmo_nome(k, "Connection") ||
                mesmo_nome(k, "Transfer-Encoding"))
                continue;
            MHD_add_response_header(mr, k.c_str(), v.c_str());
        }
        if (c.fechar || parando) MHD_add_response_header(mr, "Connection", "close");
        MHD_Result ok = MHD_queue_response(mc, unsigned(res->status < 0 ? 200 : res->status), mr);
        MHD_destroy_response(mr);
        return ok;
    }

    // Refuses a request before its route ran. The answer goes at once when the client waits for
    // it or the body is not worth reading; otherwise the body is read and dropped first.
    MHD_Result recusar(MHD_Connection* mc, Chamado& c, std::unique_ptr<Resposta> res) {
        registrar(c, *res);
        c.resposta = std::move(res);
        c.fechar = true;
        if (c.fd_corpo >= 0) {
            ::close(c.fd_corpo);
            c.fd_corpo = -1;
        }
        const bool no_corpo = c.etapa == Etapa::corpo;
        std::uint64_t falta = c.pedido.anunciado;
        {
            std::lock_guard g(m);
            if (no_corpo) falta -= std::min(falta, c.con->recebidos);
            // Nothing of a refused body goes to disk or stays in memory.
            temporarios -= std::min(temporarios, c.reserva);
            c.reserva = 0;
            soltar_memoria(c);
        }
        c.pedido.body = std::string();
        if (c.expect || falta == 0 || falta > kDescarteMax) return entregar(mc, c);
        // The answer goes now, the body is read and dropped, then the connection closes.
        escrever_na_mao(c.con->fd, *c.resposta);
        c.na_mao = true;
        c.etapa = Etapa::descartando;
        std::lock_guard g(m);
        if (!no_corpo) {
            // What is dropped still has to come at the minimum pace.
            c.con->fase = Fase::corpo;
            c.con->recebidos = 0;
            c.con->ritmo.comecar(agora());
            c.con->prazo_corpo = agora() + prazo_do_corpo(falta, lim);
        }
        return MHD_YES;
    }

    // Gives back the memory reserved for the request's body. Under m.
    void soltar_memoria(Chamado& c) {
        if (c.memoria == 0) return;
        corpos -= std::min(corpos, c.memoria);
        auto it = corpos_grupo.find(c.con->grupo);
        if (it != corpos_grupo.end()) {
            it->second -= std::min(it->second, c.memoria);
            if (it->second == 0) corpos_grupo.erase(it);
        }
        // Freed blocks this large may stay with the allocator; the watchdog hands them back.
        if (c.memoria >= kAparar) aparar = true;
        c.memoria = 0;
    }

    // A refusal for want of room, with the time to come back.
    MHD_Result ocupado(MHD_Connection* mc, Chamado& c, const char* msg) {
        auto res = std::make_unique<Resposta>();
        erro_frente(*res, 503, msg);
        res->set_header("Retry-After", std::to_string(kVolte_s));
        return recusar(mc, c, std::move(res));
    }

    MHD_Result recusar(MHD_Connection* mc, Chamado& c, int status, const char* msg) {
        auto res = std::make_unique<Resposta>();
        erro_frente(*res, status, msg);
        return recusar(mc, c, std::move(res));
    }

    // --- the head ------------------------------------------------------------------------------

    struct Campo {
        Campos* campos;
        std::size_t bytes = 0;
        bool malformado = false;
    };

    MHD_Result cabeca(MHD_Connection* mc, Chamado& c, const char* metodo, const char* versao) {
        Conexao& k = *c.con;
        quickack(k.fd);
        {
            std::lock_guard g(m);
            k.fase = Fase::ocupada;
        }
        Pedido& p = c.pedido;
        p.method = metodo ? metodo : "";
        p.version = versao ? versao : "";
        p.target = c.alvo;
        p.path = c.alvo.substr(0, c.alvo.find('?'));
        p.remote_addr = k.ip;
        p.grupo = k.grupo;
        if (c.alvo.size() > lim.linha) return recusar(mc, c, 414, "endereço grande demais");
        const size_t q = c.alvo.find('?');
        if (q != std::string::npos &&
            std::size_t(std::count(c.alvo.begin() + q, c.alvo.end(), '&')) >= lim.argumentos)
            return recusar(mc, c, 414, "endereço com argumentos demais");
        bool alvo_ok = !c.alvo.empty() && c.alvo[0] == '/';
        for (unsigned char ch : c.alvo) alvo_ok = alvo_ok && ch > 0x20 && ch != 0x7F;
        for (char ch : p.method) alvo_ok = alvo_ok && ch >= 'A' && ch <= 'Z';
        if (!alvo_ok ||
            (q != std::string::npos && !ler_consulta(std::string_view(c.alvo).substr(q + 1),
                                                     p.params)))
            return recusar(mc, c, 400, "pedido malformado");

        // The header fields: counted, measured, names checked.
        Campo campo{&p.headers};
        MHD_get_connection_values_n(
            mc, MHD_HEADER_KIND,
            [](void* cls, MHD_ValueKind, const char* chave, size_t nk, const char* valor,
               size_t nv) -> MHD_Result {
                auto& cp = *static_cast<Campo*>(cls);
                std::string_view v(valor ? valor : "", valor ? nv : 0);
                cp.campos->emplace_back(std::string(chave, nk), std::string(v));
                cp.bytes = std::max(cp.bytes, nk + nv + 2);
                bool ok = nome_de_campo(std::string_view(chave, nk));
                for (unsigned char ch : v) ok = ok && (ch >= 0x20 || ch == '\t') && ch != 0x7F;
                cp.malformado = cp.malformado || !ok;
                return MHD_YES;
            },
            &campo);
        const MHD_ConnectionInfo* tam = MHD_get_connection_info(mc, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        if (p.headers.size() > lim.cabecalhos || campo.bytes > lim.linha ||
            (tam && tam->header_size > lim.cabecalho))
            return recusar(mc, c, 431, "cabeçalho grande demais");
        if (campo.malformado) return recusar(mc, c, 400, "pedido malformado");
        // The Host field is checked here rather than by the library, whose own refusal of a head
        // without one sends its status line and fields twice.
        int hosts = 0;
        for (const auto& campo_h : p.headers) hosts += mesmo_nome(campo_h.first, "Host");
        if (hosts > 1 || (hosts == 0 && p.version != "HTTP/1.0"))
            return recusar(mc, c, 400, "pedido malformado");
        bool tem_tamanho = false;
        for (const auto& [nome, valor] : p.headers) {
            if (mesmo_nome(nome, "Transfer-Encoding"))
                return recusar(mc, c, 411, "envie o corpo com Content-Length");
            if (mesmo_nome(nome, "Content-Length")) {
                const auto lido = decimal(valor, std::numeric_limits<std::int64_t>::max());
                const bool ok = lido.has_value();
                const std::uint64_t t = lido.value_or(0);
                if (!ok || (tem_tamanho && t != p.anunciado))
                    return recusar(mc, c, 400, "pedido malformado");
                tem_tamanho = true;
                p.anunciado = t;
            }
            if (mesmo_nome(nome, "Expect")) {
                if (minusculas(valor) != "100-continue")
                    return recusar(mc, c, 417, "Expect não suportado");
                c.expect = true;
            }
        }

        c.rota = r.rotas_.achar(p.method, p.path, p.partes);
        if (!c.rota) return recusar(mc, c, 404, "caminho desconhecido");
        if (a.triagem) {
            auto res = std::make_unique<Resposta>();
            if (!a.triagem(p, *c.rota, *res)) return recusar(mc, c, std::move(res));
        }
        std::uint64_t limite = 0;
        switch (c.rota->corpo) {
            case Corpo::nenhum:
                limite = kCorpoVazioMax;
                break;
            case Corpo::anonimo:
                limite = lim.corpo_anonimo;
                break;
            case Corpo::json:
                limite = lim.corpo_json;
                break;
            case Corpo::lote:
                limite = lim.corpo_lote;
                break;
            case Corpo::arquivo:
                limite = lim.corpo_arquivo;
                break;
        }
        // Structure marks a JSON body may hold: a few thousand for a call, enough for the
        // largest batch the application sends (see json.hpp).
        p.max_marcas = c.rota->corpo == Corpo::lote ? 400000 : 20000;
        if (p.anunciado > limite) return recusar(mc, c, 413, "corpo grande demais");
        if (c.rota->corpo == Corpo::arquivo) {
            std::lock_guard g(m);
            if (temporarios + p.anunciado > lim.temporarios) {
                c.reserva = 0;
            } else {
                temporarios += p.anunciado;
                c.reserva = p.anunciado;
            }
        }
        if (c.rota->corpo == Corpo::arquivo && c.reserva != p.anunciado)
            return ocupado(mc, c, "servidor ocupado: tente de novo em instantes");
        if (c.rota->corpo != Corpo::arquivo && p.anunciado > 0) {
            // A body read into memory: its announced length is set aside before a byte of it
            // comes, so the bodies under way never hold more than the budget.
            bool cabe = false;
            {
                std::lock_guard g(m);
                std::uint64_t& do_grupo = corpos_grupo[k.grupo];
                cabe = cabe_na_memoria(corpos, do_grupo, p.anunciado, lim);
                if (cabe) {
                    corpos += p.anunciado;
                    do_grupo += p.anunciado;
                    c.memoria = p.anunciado;
                } else if (do_grupo == 0) {
                    corpos_grupo.erase(k.grupo);
                }
            }
            if (!cabe) return ocupado(mc, c, "servidor ocupado: tente de novo em instantes");
        }
        if (c.rota->antes) {
            c.etapa = Etapa::conferindo;
            return despachar(mc, c);
        }
        return comecar_corpo(mc, c);
    }

    // The head passed: the body may come.
    MHD_Result comecar_corpo(MHD_Connection* mc, Chamado& c) {
        Pedido& p = c.pedido;
        if (c.rota->corpo == Corpo::arquivo) {
            std::string nome =
                (a.temporarios / ("recebendo-" + cripto::hex(cripto::aleatorio(8)))).string();
            c.fd_corpo = ::open(nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (c.fd_corpo < 0) return recusar(mc, c, 500, "não consegui guardar o arquivo");
            p.arquivo = nome;
            c.sha = std::make_unique<cripto::Sha256>();
        }
        c.etapa = Etapa::corpo;
        std::lock_guard g(m);
        c.con->fase = Fase::corpo;
        c.con->recebidos = 0;
        c.con->ritmo.comecar(agora());
        c.con->prazo_corpo = agora() + prazo_do_corpo(p.anunciado, lim);
        return MHD_YES;
    }

    // --- the body ------------------------------------------------------------------------------

    MHD_Result pedaco(Chamado& c, const char* dados, size_t n) {
        quickack(c.con->fd);
        {
            std::lock_guard g(m);
            c.con->recebidos += n;
        }
        if (c.etapa == Etapa::descartando) return MHD_YES;
        if (c.fd_corpo >= 0) {
            c.sha->atualizar(std::string_view(dados, n));
            size_t feito = 0;
            while (feito < n) {
                ssize_t w = ::write(c.fd_corpo, dados + feito, n - feito);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    // No answer can be queued while the body comes: the rest is dropped and the
                    // refusal goes at its end.
                    auto res = std::make_unique<Resposta>();
                    erro_frente(*res, 500, "não consegui guardar o arquivo");
                    registrar(c, *res);
                    c.resposta = std::move(res);
                    c.fechar = true;
                    ::close(c.fd_corpo);
                    c.fd_corpo = -1;
                    c.etapa = Etapa::descartando;
                    return MHD_YES;
                }
                feito += size_t(w);
            }
        } else {
            c.pedido.body.append(dados, n);
        }
        return MHD_YES;
    }

    MHD_Result fim_do_corpo(MHD_Connection* mc, Chamado& c) {
        Pedido& p = c.pedido;
        if (c.fd_corpo >= 0) {
            ::close(c.fd_corpo);
            c.fd_corpo = -1;
            p.sha256 = c.sha->hex();
            c.sha.reset();
            std::lock_guard g(m);
            p.tamanho = c.con->recebidos;
        }
        if (c.rota->corpo == Corpo::nenhum) {
            // Within the size such a route reads, anything but an empty object is a malformed
            // request, not a large one.
            if (!objeto_vazio(p.body)) return recusar(mc, c, 400, "este pedido não leva corpo");
            p.body.clear();
        }
        {
            std::lock_guard g(m);
            c.con->fase = Fase::ocupada;
        }
        c.etapa = Etapa::fila;
        return despachar(mc, c);
    }

    // --- the workers ---------------------------------------------------------------------------

    // Suspends the connection and gives the request to the workers when its group has a free
    // turn, else to the group's queue. When the front is stopping it answers 503 instead.
    MHD_Result despachar(MHD_Connection* mc, Chamado& c) {
        MHD_suspend_connection(mc);
        {
            std::lock_guard g(m);
            if (!fechado) {
                Turno& t = turnos[c.con->grupo];
                if (t.ativos < std::max(1, lim.trabalho_por_endereco)) {
                    ++t.ativos;
                    c.vez = true;
                    tarefas.por(c.con->grupo, &c);
                    cv.notify_one();
                } else {
                    t.fila.push_back(&c);
                }
                return MHD_YES;
            }
        }
        parar_chamado(c);
        MHD_resume_connection(mc);
        return MHD_YES;
    }

    // A request that will not run: its answer is 503.
    void parar_chamado(Chamado& c) {
        auto res = std::make_unique<Resposta>();
        erro_frente(*res, 503, "o servidor está parando");
        if (c.etapa == Etapa::conferindo) {
            c.recusa = std::move(res);
        } else {
            registrar(c, *res);
            c.resposta = std::move(res);
            c.etapa = Etapa::pronto;
        }
        c.fechar = true;
    }

    // Gives the request's turn back; the next waiting request of its group takes it. Under m.
    void soltar_vez(Chamado& c) {
        if (!c.vez) return;
        c.vez = false;
        auto it = turnos.find(c.con->grupo);
        if (it == turnos.end()) return;
        Turno& t = it->second;
        --t.ativos;
        while (!t.fila.empty() && t.ativos < std::max(1, lim.trabalho_por_endereco)) {
            Chamado* prox = t.fila.front();
            t.fila.pop_front();
            ++t.ativos;
            prox->vez = true;
            tarefas.por(prox->con->grupo, prox);
            cv.notify_one();
        }
        if (t.ativos == 0 && t.fila.empty()) turnos.erase(it);
    }

    void trabalhar() {
        while (true) {
            Chamado* c = nullptr;
            {
                std::unique_lock lk(m);
                cv.wait(lk, [&] { return fechado || !tarefas.vazia(); });
                if (tarefas.vazia()) return;
                c = tarefas.tirar();
            }
            executar(*c);
        }
    }

    void executar(Chamado& c) {
        auto res = std::make_unique<Resposta>();
        const bool conferir = c.etapa == Etapa::conferindo;
        try {
            if (conferir)
                c.rota->antes(c.pedido, *res);
            else
                c.rota->f(c.pedido, *res);
        } catch (...) {
            res->limpar();
            if (a.falha) a.falha(c.pedido, *res, std::current_exception());
        }
        MHD_Connection* mc = c.con->mhd;
        if (conferir) {
            if (res->status >= 0) c.recusa = std::move(res);
        } else {
            if (res->status < 0) res->status = 200;
            registrar(c, *res);
            if (!c.pedido.arquivo.empty()) {
                std::error_code ec;
                std::filesystem::remove(c.pedido.arquivo, ec);  // a route that kept it moved it
                c.pedido.arquivo.clear();
            }
            const std::int64_t quando = res->liberar_em_ms;
            c.resposta = std::move(res);
            c.etapa = Etapa::pronto;
            if (quando > agora()) {
                std::lock_guard g(m);
                if (!fechado) {
                    adiadas.push_back(&c);  // keeps its turn while it waits
                    return;
                }
            }
        }
        {
            std::lock_guard g(m);
            soltar_vez(c);
        }
        MHD_resume_connection(mc);  // c may be gone once this returns
    }

    // --- the watchdog --------------------------------------------------------------------------

    // Ends a connection the library is only reading: the answer (if any) goes straight to the
    // socket, then both directions are shut, which the library reads as the peer leaving. Under m.
    std::pair<std::string, std::string> encerrar(Conexao& k, const char* msg) {
        if (!k.morta) ++mortas;
        k.morta = true;
        std::pair<std::string, std::string> linha;
        if (msg && !(k.atual && k.atual->na_mao)) {
            Resposta res;
            erro_frente(res, 408, msg);
            escrever_na_mao(k.fd, res);
            // The method is known once the head was read (the body's phase), never before.
            if (k.atual) {
                linha.first = k.fase == Fase::corpo ? k.atual->pedido.method : "-";
                linha.second = k.atual->alvo.substr(0, k.atual->alvo.find('?'));
            }
        }
        ::shutdown(k.fd, SHUT_RDWR);
        return linha;
    }

    // Connections that count against the cap: the open ones but those already ended. Under m.
    int vivas() const { return abertas - mortas; }

    // Whether a new connection of the group gets in; when every place is taken, the connection
    // idle the longest makes room for it (closed here). Under m.
    bool lugar_para(const std::string& grupo) {
        auto it = por_grupo.find(grupo);
        const int do_grupo = it == por_grupo.end() ? 0 : it->second;
        if (admitir(vivas(), do_grupo, lim)) return true;
        if (!admitir_no_lugar_de_ociosa(vivas(), do_grupo, lim)) return false;
        Conexao* velha = nullptr;
        for (Conexao* k : conexoes)
            if (!k->morta && k->fase == Fase::ociosa && (!velha || k->desde < velha->desde))
                velha = k;
        if (!velha) return false;
        encerrar(*velha, nullptr);
        return true;
    }

    void vigiar() {
        const std::int64_t t = agora();
        std::vector<std::pair<std::string, std::string>> lentos;
        std::vector<Chamado*> prontas;
        bool aparar_agora = false;
        {
            std::lock_guard g(m);
            // Nearly full: idle connections get a short while only.
            const std::int64_t ociosa = vivas() >= lim.conexoes - lim.conexoes_reservadas
                                            ? std::min(lim.ociosa_curta_ms, lim.ociosa_ms)
                                            : lim.ociosa_ms;
            for (Conexao* k : conexoes) {
                if (k->morta) continue;
                if (k->fase == Fase::cabeca && t >= k->prazo) {
                    lentos.push_back(encerrar(*k, "o pedido demorou demais para chegar"));
                } else if (k->fase == Fase::ociosa && t >= k->desde + ociosa) {
                    encerrar(*k, nullptr);
                } else if (k->fase == Fase::corpo) {
                    k->ritmo.amostrar(t, k->recebidos);
                    if (t >= k->prazo_corpo ||
                        k->ritmo.lento(t, k->recebidos, lim.janela_ritmo_ms, lim.ritmo_minimo))
                        lentos.push_back(encerrar(*k, "o corpo chegou devagar demais"));
                }
            }
            const auto agora_real = std::chrono::steady_clock::now();
            if (aparar && agora_real - aparado >= std::chrono::seconds(1)) {
                aparar = false;
                aparado = agora_real;
                aparar_agora = true;
            }
            for (auto it = adiadas.begin(); it != adiadas.end();) {
                if ((*it)->resposta && (*it)->resposta->liberar_em_ms > t) {
                    ++it;
                    continue;
                }
                soltar_vez(**it);
                prontas.push_back(*it);
                it = adiadas.erase(it);
            }
        }
        for (Chamado* c : prontas) MHD_resume_connection(c->con->mhd);
        if (aparar_agora) ::malloc_trim(0);
        if (a.respondido)
            for (const auto& [metodo, caminho] : lentos) {
                if (caminho.empty()) continue;
                Pedido p;
                p.method = metodo;
                p.path = caminho;
                Resposta res;
                res.status = 408;
                a.respondido(p, res);
            }
    }

    // Stop: no new work; waiting requests are answered 503, running ones finish.
    void encerrar_tudo() {
        std::vector<Chamado*> retomar;
        {
            std::lock_guard g(m);
            fechado = true;
            tarefas.esvaziar([&](Chamado* c) {
                parar_chamado(*c);
                c->vez = false;
                retomar.push_back(c);
            });
            for (auto& [grupo, t] : turnos)
                for (Chamado* c : t.fila) {
                    parar_chamado(*c);
                    retomar.push_back(c);
                }
            turnos.clear();
            for (Chamado* c : adiadas) {
                c->vez = false;
                retomar.push_back(c);
            }
            adiadas.clear();
        }
        cv.notify_all();
        for (auto& th : trabalhadores) th.join();
        trabalhadores.clear();
        for (Chamado* c : retomar) MHD_resume_connection(c->con->mhd);
    }
};

namespace {

using Nucleo = Recepcao::Nucleo;

MHD_Result politica(void* cls, const sockaddr* a, socklen_t n) {
    auto& nc = *static_cast<Nucleo*>(cls);
    std::string grupo = grupo_de(a, n);
    std::lock_guard g(nc.m);
    return nc.lugar_para(grupo) ? MHD_YES : MHD_NO;
}

void conexao(void* cls, MHD_Connection* mc, void** ctx, MHD_ConnectionNotificationCode codigo) {
    auto& nc = *static_cast<Nucleo*>(cls);
    if (codigo == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* k = new Conexao;
        k->mhd = mc;
        k->fd = MHD_get_connection_info(mc, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
        const sockaddr* a = MHD_get_connection_info(mc, MHD_CONNECTION_INFO_CLIENT_ADDRESS)->client_addr;
        socklen_t n = a && a->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        k->ip = endereco_de(a, n);
        k->grupo = grupo_de(a, n);
        int um = 1;
        ::setsockopt(k->fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
        std::lock_guard g(nc.m);
        k->prazo = nc.agora() + nc.lim.prazo_cabecalho_ms;  // the first head, from the accept
        // The accept policy looked at the counts before this connection was counted; with
        // several threads accepting at once two may have seen room for one. Counted here, under
        // the lock, the rule holds exactly: one past it is closed at once.
        if (!nc.lugar_para(k->grupo)) nc.encerrar(*k, nullptr);
        nc.conexoes.insert(k);
        ++nc.por_grupo[k->grupo];
        ++nc.abertas;
        *ctx = k;
        return;
    }
    auto* k = static_cast<Conexao*>(*ctx);
    if (!k) return;
    {
        std::lock_guard g(nc.m);
        nc.conexoes.erase(k);
        if (k->morta) --nc.mortas;
        auto it = nc.por_grupo.find(k->grupo);
        if (it != nc.por_grupo.end() && --it->second <= 0) nc.por_grupo.erase(it);
        --nc.abertas;
    }
    delete k;
    *ctx = nullptr;
}

void* linha_de_pedido(void* cls, const char* uri, MHD_Connection* mc) {
    auto& nc = *static_cast<Nucleo*>(cls);
    auto* k = static_cast<Conexao*>(
        MHD_get_connection_info(mc, MHD_CONNECTION_INFO_SOCKET_CONTEXT)->socket_context);
    auto* c = new Chamado;
    c->con = k;
    c->alvo = uri ? uri : "";
    // Right after this call the library splits the query into records of the connection's
    // memory; a line of a few hundred arguments, well within the line's limit, ran that memory
    // out, and the library then never finished the head, spun on the connection and broke when
    // the connection was ended. The front reads the query from its own copy of the target and
    // refuses one of too many arguments, so the library is left an empty query: the text is the
    // library's own read buffer, which it writes into itself right after (it cuts the path at
    // the '?', which stays).
    if (const char* q = uri ? std::strchr(uri, '?') : nullptr) const_cast<char*>(q)[1] = '\0';
    if (k) {
        std::lock_guard g(nc.m);
        k->atual = c;
        // A later request's head is due from its request line; the first one's from the accept.
        if (k->pedidos++ > 0) {
            k->fase = Fase::cabeca;
            k->prazo = nc.agora() + nc.lim.prazo_cabecalho_ms;
        }
    }
    MHD_set_connection_option(mc, MHD_CONNECTION_OPTION_TIMEOUT, segundos(nc.lim.parada_ms));
    return c;
}

MHD_Result acesso(void* cls, MHD_Connection* mc, const char*, const char* metodo,
                  const char* versao, const char* dados, size_t* tamanho, void** ctx) {
    auto& nc = *static_cast<Nucleo*>(cls);
    auto* c = static_cast<Chamado*>(*ctx);
    if (!c || !c->con) return MHD_NO;
    {
        std::lock_guard g(nc.m);
        if (c->con->morta) return MHD_NO;
    }
    switch (c->etapa) {
        case Etapa::cabeca:
            return nc.cabeca(mc, *c, metodo, versao);
        case Etapa::conferindo:
            // Called again once the check on a worker resumed the connection.
            if (c->recusa) return nc.recusar(mc, *c, std::move(c->recusa));
            return nc.comecar_corpo(mc, *c);
        case Etapa::corpo:
        case Etapa::descartando:
            if (*tamanho) {
                MHD_Result ok = nc.pedaco(*c, dados, *tamanho);
                *tamanho = 0;
                return ok;
            }
            if (c->etapa == Etapa::descartando) return c->na_mao ? MHD_NO : nc.entregar(mc, *c);
            return nc.fim_do_corpo(mc, *c);
        case Etapa::pronto:
            return nc.entregar(mc, *c);
        case Etapa::fila:
        case Etapa::entregue:
            return MHD_YES;
    }
    return MHD_NO;
}

void completo(void* cls, MHD_Connection* mc, void** ctx, MHD_RequestTerminationCode) {
    auto& nc = *static_cast<Nucleo*>(cls);
    auto* c = static_cast<Chamado*>(*ctx);
    if (!c) return;
    if (!c->registrado && nc.a.respondido) {
        // Refused by the library itself (a malformed head): logged by what is known.
        const MHD_ConnectionInfo* st = MHD_get_connection_info(mc, MHD_CONNECTION_INFO_HTTP_STATUS);
        if (st && st->http_status) {
            if (c->pedido.method.empty()) c->pedido.method = "-";
            if (c->pedido.path.empty()) c->pedido.path = c->alvo.substr(0, c->alvo.find('?'));
            Resposta res;
            res.status = int(st->http_status);
            nc.a.respondido(c->pedido, res);
        }
    }
    if (c->fd_corpo >= 0) ::close(c->fd_corpo);
    if (!c->pedido.arquivo.empty()) {
        std::error_code ec;
        std::filesystem::remove(c->pedido.arquivo, ec);
    }
    if (c->pedido.ao_fim) c->pedido.ao_fim();
    {
        std::lock_guard g(nc.m);
        nc.temporarios -= std::min(nc.temporarios, c->reserva);
        nc.soltar_memoria(*c);
        nc.soltar_vez(*c);
        if (Conexao* k = c->con; k && k->atual == c) {
            k->atual = nullptr;
            if (!k->morta) {
                k->fase = Fase::ociosa;
                k->desde = nc.agora();
            }
        }
    }
    // Idle until the next request line; the watchdog closes it at ociosa_ms.
    MHD_set_connection_option(mc, MHD_CONNECTION_OPTION_TIMEOUT, segundos(nc.lim.ociosa_ms) + 1);
    delete c;
    *ctx = nullptr;
}

}  // namespace

Recepcao::Recepcao(Ajustes a) : a_(std::move(a)), n_(std::make_unique<Nucleo>(*this)) {
    n_->aviso = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (n_->aviso < 0) throw std::runtime_error("eventfd falhou");
}

Recepcao::~Recepcao() {
    if (n_->d) MHD_stop_daemon(n_->d);
    if (n_->ouvinte >= 0) ::close(n_->ouvinte);
    ::close(n_->aviso);
}

void Recepcao::rota(const std::string& metodo, const std::string& padrao, Corpo corpo, int exige,
                    Manipulador f, Conferencia antes) {
    rotas_.adicionar(metodo, padrao, corpo, exige, std::move(f), std::move(antes));
}

int Recepcao::abrir(const std::string& endereco, int porta) {
    addrinfo dica{};
    dica.ai_family = AF_UNSPEC;
    dica.ai_socktype = SOCK_STREAM;
    dica.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    std::string p = std::to_string(porta);
    if (::getaddrinfo(endereco.empty() ? nullptr : endereco.c_str(), p.c_str(), &dica, &res) != 0 ||
        !res)
        throw std::runtime_error("endereço inválido: " + endereco);
    int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int um = 1;
    bool ok = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um) == 0 &&
              ::bind(fd, res->ai_addr, res->ai_addrlen) == 0 && ::listen(fd, 1024) == 0;
    n_->ipv6 = res->ai_family == AF_INET6;
    ::freeaddrinfo(res);
    if (!ok) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("não consegui abrir a porta " + p);
    }
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    n_->ouvinte = fd;
    return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

void Recepcao::rodar() {
    Nucleo& n = *n_;
    if (n.ouvinte < 0) throw std::runtime_error("a porta não foi aberta");
    if (n.parando) return;
    // Blocks from kAparar up come straight from the system and go back to it when freed. By
    // default the allocator raises that threshold to the largest block freed so far, after which
    // large bodies come from its per-thread heaps, whose free tops it keeps: an attack of large
    // bodies left over a gigabyte resident after it ended.
    ::mallopt(M_MMAP_THRESHOLD, int(kAparar));
    // Room for the connections within the descriptors this process may open: an upload or a
    // download holds a file besides its socket.
    rlimit rl{};
    ::getrlimit(RLIMIT_NOFILE, &rl);
    std::int64_t livres = std::int64_t(rl.rlim_cur) - 64 - 2 * a_.trabalhadores;
    n.lim.conexoes = int(std::max<std::int64_t>(
        16, std::min<std::int64_t>(a_.limites.conexoes, livres / 2)));
    n.lim.conexoes_reservadas = std::min(n.lim.conexoes_reservadas, n.lim.conexoes / 4);

    unsigned flags = MHD_USE_EPOLL | MHD_USE_INTERNAL_POLLING_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (n.ipv6) flags |= MHD_USE_IPv6;
    // The library's default parsing, not its strict one: what strictness adds (the Host field,
    // blanks in field names) the head check above does itself, and the library's own refusal
    // of those heads sends its status line and fields twice.
    // The library splits its connection cap among its threads, which accept unevenly; the exact
    // caps are the accept policy's, the library's are a backstop a little above them.
    const unsigned linhas = unsigned(std::max(1, a_.limites.linhas));
    n.d = MHD_start_daemon(
        flags, 0, &politica, &n, &acesso, &n, MHD_OPTION_LISTEN_SOCKET, n.ouvinte,
        MHD_OPTION_THREAD_POOL_SIZE, linhas, MHD_OPTION_CONNECTION_LIMIT,
        unsigned(n.lim.conexoes) + 16 * linhas, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        unsigned(std::max(1, n.lim.por_endereco)), MHD_OPTION_CONNECTION_TIMEOUT,
        segundos(n.lim.ociosa_ms) + 1, MHD_OPTION_CONNECTION_MEMORY_LIMIT, n.lim.memoria,
        MHD_OPTION_STRICT_FOR_CLIENT, 0, MHD_OPTION_NOTIFY_CONNECTION, &conexao, &n,
        MHD_OPTION_URI_LOG_CALLBACK, &linha_de_pedido, &n, MHD_OPTION_NOTIFY_COMPLETED, &completo,
        &n, MHD_OPTION_END);
    if (!n.d) throw std::runtime_error("não consegui iniciar o servidor HTTP");
    n.ouvinte = -1;  // the library closes it
    for (int i = 0; i < std::max(1, a_.trabalhadores); ++i)
        n.trabalhadores.emplace_back([&n] { n.trabalhar(); });

    pollfd p{n.aviso, POLLIN, 0};
    while (!n.parando) {
        ::poll(&p, 1, kTique_ms);
        n.vigiar();
    }
    n.encerrar_tudo();
    MHD_stop_daemon(n.d);
    n.d = nullptr;
}

void Recepcao::parar() {
    n_->parando = true;
    std::uint64_t um = 1;
    (void)!::write(n_->aviso, &um, sizeof um);
}

}  // namespace velmora::servidor
