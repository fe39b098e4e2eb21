// The HTTP front on Boost.Asio and Boost.Beast: see recepcao.hpp. One accept loop admits
// connections by address group; each connection is a coroutine on one of the event loops that reads
// the head (ler_cabeca, every byte ours), judges it, reads the body at the pace the watchdog
// checks, hands the complete request to the workers through its address group's turn, waits
// for the answer and writes it. rodar() is the watchdog: every tick it ends connections past
// their head deadline or idle too long and bodies below the minimum pace (answering 408 first,
// from the connection's loop), closes the socket of a read or write past its deadline (each
// read and write has one, set by the coroutine without a timer of its own: Prazo), and
// releases answers held until a time.
//
// One mutex guards the connection records' watch fields, the counts, the turns and the worker
// queue; it is never held across a route, a socket operation or a call that may block. A
// connection's socket is only touched on its loop (but for the look of a worker at a socket
// whose coroutine waits for it: saiu()): the watchdog decides under the mutex and posts what it
// does to the loop; a connection it ended is marked, and the coroutine, which
// looks at the mark under the mutex before every write, writes nothing more.
#include "recepcao.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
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
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "cripto.hpp"
#include "fila_justa.hpp"
#include "portaria.hpp"

namespace velmora::servidor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// A refused body of at most this many bytes is read and dropped after the answer; past it the
// answer goes and the connection closes at once.
constexpr std::uint64_t kDescarteMax = std::uint64_t(64) << 20;
// What a route without a body accepts all the same: an empty JSON object, which common clients
// send with every POST.
constexpr std::uint64_t kCorpoVazioMax = 64;
constexpr int kTique_ms = 50;
// A body at least this large, let go, has the watchdog give free memory back to the system.
constexpr std::uint64_t kAparar = std::uint64_t(1) << 20;
// Seconds a client refused for want of room is asked to wait (Retry-After).
constexpr int kVolte_s = 5;
// Bytes read from the socket at once while a body comes.
constexpr std::size_t kPedaco = 64 << 10;
// After the last answer of a connection its sending side is shut and what the client still
// sends is read and dropped for a moment, so the answer is not lost to a reset.
constexpr std::size_t kDespedidaMax = 256 << 10;
constexpr auto kDespedida = std::chrono::seconds(2);

enum class Fase { cabeca, corpo, ocupada, ociosa };

struct Chamado;

// The completion of a coroutine's wait for the workers (trabalho()), called once on the
// connection's loop to resume it.
struct Retomada {
    virtual ~Retomada() = default;
    virtual void operator()() = 0;
};

template <class Handler>
struct RetomadaDe final : Retomada {
    explicit RetomadaDe(Handler h) : handler(std::move(h)) {}
    void operator()() override { std::move(handler)(); }
    Handler handler;
};

// One TCP connection. The watch fields (fase to caminho) are guarded by Nucleo::m.
struct Conexao : std::enable_shared_from_this<Conexao> {
    explicit Conexao(tcp::socket s) : sock(std::move(s)) {}
    tcp::socket sock;
    // The deadline of the read or write under way on the socket, in milliseconds of the steady
    // clock (0: none, -1: past it, the socket about to be closed); set on the connection's
    // loop (Prazo), looked at by the watchdog (vencer_prazos()).
    std::atomic<std::int64_t> prazo_es{0};
    std::string ip, grupo;
    Fase fase = Fase::cabeca;
    std::int64_t prazo = 0;        // of the head (cabeca)
    std::int64_t desde = 0;        // idle since (ociosa)
    std::int64_t prazo_corpo = 0;  // of the whole current body (corpo)
    std::uint64_t recebidos = 0;   // bytes of the current body
    std::uint64_t esperados = 0;   // bytes the current body is to bring
    bool na_memoria = false;       // the current body is read into memory
    Ritmo ritmo;
    bool morta = false;    // ended by the watchdog
    bool escrito = false;  // the current request's answer was written already
    Chamado* atual = nullptr;
    // The current request's method and path, once its request line came (for the 408's line).
    std::string metodo, caminho;
};

// One request, from its request line to its end.
struct Chamado {
    std::shared_ptr<Conexao> con;
    Pedido pedido;
    const Rota* rota = nullptr;
    bool conferindo = false;             // at the workers for the check before the body
    std::unique_ptr<Resposta> resposta;  // the answer, once ready
    bool pronto = false;                 // the workers are done with it (under Nucleo::m)
    bool fechar = false;                 // the answer ends the connection
    bool expect = false;                 // the client waits for 100 Continue
    bool vez = false;                    // holds a turn of its address group
    bool registrado = false;             // its answer was logged
    int fd_corpo = -1;
    std::unique_ptr<cripto::Sha256> sha;
    std::uint64_t reserva = 0;  // bytes of temporary files reserved
    std::uint64_t na_memoria = 0;  // bytes of its answer held in memory, counted
    std::uint64_t em_disco = 0;   // bytes of its answer in a temporary file, counted
    bool abandonado = false;      // its client left before it ran (under Nucleo::m)
    // While the workers have it: the connection's socket, which only they look at then (saiu()),
    // and the waiting coroutine, resumed by pronto() (under Nucleo::m).
    int fd = -1;
    std::unique_ptr<Retomada> retomar;
    std::uint64_t memoria = 0;    // bytes of body set aside in memory, as they arrive
    std::uint64_t anunciado = 0;  // the announced length counted in its group's share
};

std::int64_t agora_es() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A deadline for the reads and writes on a connection's socket while it lives: the watchdog
// closes the socket of one past it, which ends the operation with an error. One deadline per
// operation, or per whole answer written, with no timer armed and cancelled for each.
struct Prazo {
    Prazo(Conexao& k, std::chrono::milliseconds d) : k(k) { k.prazo_es = agora_es() + d.count(); }
    ~Prazo() { k.prazo_es = 0; }
    Prazo(const Prazo&) = delete;
    Prazo& operator=(const Prazo&) = delete;
    Conexao& k;
};

void quickack(int fd) {
    // Acknowledge what came at once: a client that sends its head and body in two writes with
    // Nagle's algorithm on waits for this acknowledgement before the second.
    int um = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &um, sizeof um);
}

// Whether the client of a connection whose request waits for a worker has left: its side closed
// or reset, or shut for sending (a client that half-closes after its request is taken as gone).
// Bytes it sent after the request, its next one, mean it is still there. A peek that does not
// wait leaves the socket as it was; the connection's coroutine does not touch the socket while
// the workers have its request, and it is closed only after they are done with it.
bool saiu(int fd) {
    char b;
    const ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return false;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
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

std::chrono::milliseconds ms(std::int64_t n) { return std::chrono::milliseconds(n); }

// The answer's head fields, but those the front writes itself.
template <class Mensagem>
void campos(Mensagem& m, const Resposta& r) {
    for (const auto& [k, v] : r.headers) {
        if (mesmo_nome(k, "Content-Length") || mesmo_nome(k, "Connection") ||
            mesmo_nome(k, "Transfer-Encoding"))
            continue;
        m.insert(k, v);
    }
}

// The 408 of the watchdog, whole, for one non-blocking send.
std::string texto_408(const char* msg) {
    Resposta r;
    erro_frente(r, 408, msg);
    std::string s = "HTTP/1.1 408 Request Timeout\r\n";
    for (const auto& [k, v] : r.headers) s += k + ": " + v + "\r\n";
    return s + "Content-Length: " + std::to_string(r.body.size()) +
           "\r\nConnection: close\r\n\r\n" + r.body;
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
    // One event loop per thread (Limites::linhas), each run by its thread alone: a connection
    // lives on the loop that accepted it for it, so its coroutine, and what the watchdog and the
    // workers post to it, run in order without a strand, and a loop's events wake no other
    // thread. The acceptor is on the first.
    std::vector<std::unique_ptr<asio::io_context>> lacos;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guardas;
    std::size_t proximo_laco = 0;
    std::unique_ptr<tcp::acceptor> aceitador;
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
    // Bytes of the bodies held in memory set aside as they arrived, in all and per group, and
    // the announced lengths of each group's bodies under way.
    std::uint64_t corpos = 0;
    std::unordered_map<std::string, std::uint64_t> corpos_grupo, anunciados_grupo;
    // Bytes of answers held in memory until their clients take them, in all and per group.
    std::uint64_t respostas = 0;
    std::unordered_map<std::string, std::uint64_t> respostas_grupo;
    bool aparar = false;  // a large body was let go: give freed memory back to the system
    std::chrono::steady_clock::time_point aparado{};
    struct Turno {
        int ativos = 0;
        std::deque<Chamado*> fila;
    };
    std::unordered_map<std::string, Turno> turnos;
    FilaJusta<Chamado*> tarefas;    // for the workers, the address groups in turn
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

    // False when the connection was ended meanwhile; otherwise the watchdog leaves it alone
    // until escrever_fim().
    bool pode_escrever(Conexao& k) {
        std::lock_guard g(m);
        if (k.morta) return false;
        k.fase = Fase::ocupada;
        return true;
    }

    // Writes the answer; false when the connection cannot carry another request.
    asio::awaitable<bool> escrever(Conexao& k, Chamado& c, Resposta& res) {
        if (!pode_escrever(k)) co_return false;
        const bool fechar = c.fechar || parando;
        const unsigned versao = c.pedido.version == "HTTP/1.0" ? 10 : 11;
        const auto status = bhttp::int_to_status(unsigned(res.status < 0 ? 200 : res.status));
        beast::error_code ec;
        Prazo prazo(k, ms(lim.parada_ms));
        if (res.arquivo >= 0) {
            bhttp::response<bhttp::file_body> m{status, versao};
            campos(m, res);
            beast::file f;
            f.native_handle(res.arquivo);
            res.arquivo = -1;  // the body closes it
            m.body().reset(std::move(f), ec);
            m.keep_alive(!fechar);
            m.prepare_payload();
            if (!ec)
                co_await bhttp::async_write(k.sock, m,
                                            asio::redirect_error(asio::use_awaitable, ec));
        } else {
            bhttp::response<bhttp::string_body> m{status, versao};
            campos(m, res);
            m.body() = std::move(res.body);
            m.keep_alive(!fechar);
            m.prepare_payload();
            co_await bhttp::async_write(k.sock, m, asio::redirect_error(asio::use_awaitable, ec));
        }
        {
            std::lock_guard g(m);
            k.escrito = true;
            soltar_resposta(c);
        }
        co_return !ec && !fechar;
    }

    // Refuses a request before its route ran: the answer goes at once; the body the client
    // still sends is read and dropped first when it is worth it, then the connection closes.
    asio::awaitable<void> recusar(Conexao& k, Chamado& c, std::unique_ptr<Resposta> res,
                                  beast::flat_buffer& buf, std::uint64_t ja) {
        registrar(c, *res);
        c.fechar = true;
        if (c.fd_corpo >= 0) {
            ::close(c.fd_corpo);
            c.fd_corpo = -1;
        }
        {
            std::lock_guard g(m);
            // Nothing of a refused body goes to disk or stays in memory.
            temporarios -= std::min(temporarios, c.reserva);
            c.reserva = 0;
            soltar_memoria(c);
        }
        c.pedido.body = std::string();
        const std::uint64_t anunciado = c.pedido.anunciado;
        const std::uint64_t falta = anunciado - std::min(anunciado, ja);
        co_await escrever(k, c, *res);
        if (c.expect || falta == 0 || falta > kDescarteMax) co_return;
        // What is dropped still has to come at the minimum pace.
        {
            std::lock_guard g(m);
            if (k.morta) co_return;
            k.fase = Fase::corpo;
            k.recebidos = 0;
            k.esperados = falta;
            k.na_memoria = false;
            k.ritmo.comecar(agora());
            k.prazo_corpo = agora() + prazo_do_corpo(falta, lim);
        }
        co_await ler_corpo(k, c, buf, falta, nullptr);
    }

    asio::awaitable<void> recusar(Conexao& k, Chamado& c, int status, const char* msg,
                                  beast::flat_buffer& buf, std::uint64_t ja = 0) {
        auto res = std::make_unique<Resposta>();
        erro_frente(*res, status, msg);
        co_await recusar(k, c, std::move(res), buf, ja);
    }

    // A refusal for want of room, with the time to come back.
    asio::awaitable<void> ocupado(Conexao& k, Chamado& c, beast::flat_buffer& buf,
                                  std::uint64_t ja = 0) {
        auto res = std::make_unique<Resposta>();
        erro_frente(*res, 503, "servidor ocupado: tente de novo em instantes");
        res->set_header("Retry-After", std::to_string(kVolte_s));
        co_await recusar(k, c, std::move(res), buf, ja);
    }

    static void descontar(std::unordered_map<std::string, std::uint64_t>& mapa,
                          const std::string& grupo, std::uint64_t n) {
        auto it = mapa.find(grupo);
        if (it == mapa.end()) return;
        it->second -= std::min(it->second, n);
        if (it->second == 0) mapa.erase(it);
    }

    // Gives back the memory set aside for the request's body, and its group's share. Under m.
    void soltar_memoria(Chamado& c) {
        descontar(anunciados_grupo, c.con->grupo, c.anunciado);
        c.anunciado = 0;
        if (c.memoria == 0) return;
        corpos -= std::min(corpos, c.memoria);
        descontar(corpos_grupo, c.con->grupo, c.memoria);
        // Freed blocks this large may stay with the allocator; the watchdog hands them back.
        if (c.memoria >= kAparar) aparar = true;
        c.memoria = 0;
    }

    // Gives back what the request's answer held. Under m.
    void soltar_resposta(Chamado& c) {
        respostas -= std::min(respostas, c.na_memoria);
        descontar(respostas_grupo, c.con->grupo, c.na_memoria);
        c.na_memoria = 0;
        temporarios -= std::min(temporarios, c.em_disco);
        c.em_disco = 0;
    }

    // Whether the group's answers and all answers held leave room for one more. Under m.
    bool cabe_resposta(const std::string& grupo) const {
        auto it = respostas_grupo.find(grupo);
        const std::uint64_t do_grupo = it == respostas_grupo.end() ? 0 : it->second;
        return respostas < lim.respostas && do_grupo < lim.respostas_por_endereco;
    }

    // Counts the answer a route wrote; one too large for memory goes to an unnamed temporary
    // file and is sent from it, when the temporary space has room for it.
    void guardar_resposta(Chamado& c, Resposta& res) {
        const std::uint64_t n = res.body.size();
        if (res.arquivo < 0 && n > lim.resposta_em_disco) {
            bool cabe = false;
            {
                std::lock_guard g(m);
                cabe = temporarios + n <= lim.temporarios;
                if (cabe) {
                    temporarios += n;
                    c.em_disco = n;
                }
            }
            int fd = cabe ? ::open(a.temporarios.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
            bool ok = fd >= 0;
            for (std::size_t feito = 0; ok && feito < n;) {
                ssize_t w = ::write(fd, res.body.data() + feito, n - feito);
                if (w < 0 && errno == EINTR) continue;
                ok = w > 0;
                feito += ok ? std::size_t(w) : 0;
            }
            if (ok && ::lseek(fd, 0, SEEK_SET) == 0) {
                res.arquivo = fd;
                res.tamanho_arquivo = n;
                std::string().swap(res.body);
                return;
            }
            if (fd >= 0) ::close(fd);
            std::lock_guard g(m);
            temporarios -= std::min(temporarios, c.em_disco);
            c.em_disco = 0;
        }
        std::lock_guard g(m);
        respostas += n;
        respostas_grupo[c.con->grupo] += n;
        c.na_memoria = n;
    }

    // Sets aside room for n more bytes of the body in memory, a piece ahead; false when the
    // budget has no room for them.
    bool reservar(Chamado& c, std::uint64_t n) {
        const std::uint64_t anunciado = c.pedido.anunciado;
        const std::uint64_t passo =
            std::min(anunciado - std::min(anunciado, c.memoria), std::max<std::uint64_t>(n, kPedaco));
        std::lock_guard g(m);
        std::uint64_t& do_grupo = corpos_grupo[c.con->grupo];
        if (!cabe_na_memoria(corpos, do_grupo, passo, anunciado, lim)) {
            if (do_grupo == 0) corpos_grupo.erase(c.con->grupo);
            return false;
        }
        corpos += passo;
        do_grupo += passo;
        c.memoria += passo;
        return true;
    }

    // --- a connection --------------------------------------------------------------------------

    // Reads more bytes into the buffer; false at the end of the connection or on an error.
    asio::awaitable<bool> ler_mais(Conexao& k, beast::flat_buffer& buf, std::size_t n,
                                   std::chrono::milliseconds prazo) {
        if (buf.max_size() - buf.size() < n) n = buf.max_size() - buf.size();
        if (n == 0) co_return false;
        beast::error_code ec;
        std::size_t lidos = 0;
        {
            Prazo p(k, prazo);
            lidos = co_await k.sock.async_read_some(buf.prepare(n),
                                                    asio::redirect_error(asio::use_awaitable, ec));
        }
        buf.commit(lidos);
        co_return !ec && lidos > 0;
    }

    // Reads n bytes of body: to the request's file, its memory or nowhere (destino null, or a
    // request being dropped). False when the connection ended first.
    asio::awaitable<bool> ler_corpo(Conexao& k, Chamado& c, beast::flat_buffer& buf,
                                    std::uint64_t n, std::string* destino) {
        std::uint64_t feitos = 0;
        bool falhou = false;
        while (feitos < n) {
            if (buf.size() == 0) {
                if (!co_await ler_mais(k, buf, kPedaco, ms(lim.parada_ms))) co_return false;
                quickack(k.sock.native_handle());
            }
            const std::size_t t = std::size_t(std::min<std::uint64_t>(buf.size(), n - feitos));
            const char* d = static_cast<const char*>(buf.data().data());
            if (c.fd_corpo >= 0 && !falhou) {
                c.sha->atualizar(std::string_view(d, t));
                std::size_t escritos = 0;
                while (escritos < t) {
                    ssize_t w = ::write(c.fd_corpo, d + escritos, t - escritos);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        falhou = true;
                        break;
                    }
                    escritos += std::size_t(w);
                }
            } else if (destino) {
                if (destino->size() + t > c.memoria && !reservar(c, destino->size() + t - c.memoria)) {
                    // No room for more of it now: the client is asked to come back.
                    co_await ocupado(k, c, buf, feitos);
                    co_return false;
                }
                destino->append(d, t);
            }
            buf.consume(t);
            feitos += t;
            std::lock_guard g(m);
            k.recebidos += t;
        }
        if (falhou) {
            // The rest came and was dropped; the refusal goes at its end.
            ::close(c.fd_corpo);
            c.fd_corpo = -1;
            co_await recusar(k, c, 500, "não consegui guardar o arquivo", buf, n);
            co_return false;
        }
        co_return true;
    }

    asio::awaitable<void> sessao(std::shared_ptr<Conexao> kp) {
        Conexao& k = *kp;
        // Room for a head within its limits, and for the body's pieces.
        beast::flat_buffer buf(std::max<std::size_t>(
            {lim.memoria, lim.cabecalho + lim.linha + 1024, kPedaco}));
        bool primeiro = true;
        while (!parando) {
            bool manter = co_await atender(k, kp, buf, primeiro);
            primeiro = false;
            if (!manter) break;
        }
        co_await despedir(k, buf);
        std::lock_guard g(m);
        conexoes.erase(&k);
        if (k.morta) --mortas;
        auto it = por_grupo.find(k.grupo);
        if (it != por_grupo.end() && --it->second <= 0) por_grupo.erase(it);
        --abertas;
    }

    // Shuts the sending side and drops what the client still sends, for a moment; the
    // connection no longer counts against the caps meanwhile.
    asio::awaitable<void> despedir(Conexao& k, beast::flat_buffer& buf) {
        {
            std::lock_guard g(m);
            if (!k.morta) ++mortas;
            k.morta = true;
        }
        beast::error_code ec;
        k.sock.shutdown(tcp::socket::shutdown_send, ec);
        std::size_t lidos = 0;
        buf.clear();
        while (!ec && lidos < kDespedidaMax) {
            Prazo p(k, kDespedida);
            lidos += co_await k.sock.async_read_some(buf.prepare(std::min(buf.max_size(), kPedaco)),
                                                     asio::redirect_error(asio::use_awaitable, ec));
        }
        k.sock.close(ec);
    }

    // One request on the connection; false when the connection closes after it.
    asio::awaitable<bool> atender(Conexao& k, const std::shared_ptr<Conexao>& kp,
                                  beast::flat_buffer& buf, bool primeiro) {
        auto cp = std::make_unique<Chamado>();
        Chamado& c = *cp;
        c.con = kp;
        {
            std::lock_guard g(m);
            if (k.morta) co_return false;
            k.atual = &c;
            k.escrito = false;
            k.metodo.clear();
            k.caminho.clear();
            if (!primeiro) {
                k.fase = Fase::ociosa;
                k.desde = agora();
            }
        }
        struct Fim {
            Nucleo& n;
            Chamado& c;
            ~Fim() { n.terminar(c); }
        } fim{*this, c};

        // The head. A later request's head is due from its first byte, the first one's from the
        // accept.
        // The head is read again only when a line ended or its bytes doubled (or filled the
        // buffer), so a head dripped a byte at a time costs time linear in its length.
        Pedido& p = c.pedido;
        Cabeca cab;
        std::size_t lido = 0;
        bool ler = buf.size() > 0;
        while (true) {
            if (buf.size() > 0) {
                std::lock_guard g(m);
                if (k.fase == Fase::ociosa) {
                    k.fase = Fase::cabeca;
                    k.prazo = agora() + lim.prazo_cabecalho_ms;
                }
            }
            if (ler || buf.size() >= 2 * lido || buf.size() == buf.max_size()) {
                p = Pedido();
                const auto* d = static_cast<const char*>(buf.data().data());
                cab = ler_cabeca(std::string_view(d, buf.size()), lim, p);
                lido = buf.size();
                if (!p.target.empty()) {
                    std::lock_guard g(m);
                    k.metodo = p.method;
                    k.caminho = p.path;
                }
                if (cab.fim != Cabeca::Fim::falta) break;
            }
            bool ociosa = false;
            {
                std::lock_guard g(m);
                ociosa = k.fase == Fase::ociosa;
            }
            const std::size_t antes = buf.size();
            if (!co_await ler_mais(k, buf, 8192,
                                   ociosa ? ms(lim.ociosa_ms + 1000) : ms(lim.parada_ms)))
                co_return false;
            const auto* novos = static_cast<const char*>(buf.data().data()) + antes;
            ler = std::memchr(novos, '\n', buf.size() - antes) != nullptr;
        }
        quickack(k.sock.native_handle());
        {
            std::lock_guard g(m);
            if (k.morta) co_return false;
            k.fase = Fase::ocupada;
        }
        p.remote_addr = k.ip;
        p.grupo = k.grupo;
        if (cab.fim == Cabeca::Fim::recusada) {
            if (p.method.empty()) p.method = "-";
            co_await recusar(k, c, cab.status, cab.motivo, buf);
            co_return false;
        }
        buf.consume(cab.tamanho);
        c.expect = cab.expect;
        c.fechar = !cab.manter;

        c.rota = r.rotas_.achar(p.method, p.path, p.partes);
        if (!c.rota) {
            co_await recusar(k, c, 404, "caminho desconhecido", buf);
            co_return false;
        }
        if (a.triagem) {
            auto res = std::make_unique<Resposta>();
            if (!a.triagem(p, *c.rota, *res)) {
                co_await recusar(k, c, std::move(res), buf, 0);
                co_return false;
            }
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
        if (p.anunciado > limite) {
            co_await recusar(k, c, 413, "corpo grande demais", buf);
            co_return false;
        }
        if (c.rota->corpo == Corpo::arquivo) {
            bool cabe = false;
            {
                std::lock_guard g(m);
                cabe = temporarios + p.anunciado <= lim.temporarios;
                if (cabe) {
                    temporarios += p.anunciado;
                    c.reserva = p.anunciado;
                }
            }
            if (!cabe) {
                co_await ocupado(k, c, buf);
                co_return false;
            }
        } else if (p.anunciado > 0) {
            // A body read into memory: its announced length must fit its group's share (the
            // lengths of the group's bodies under way counted), and could fit the budget were
            // nothing else held; its memory is set aside as its bytes come.
            bool cabe = false;
            {
                std::lock_guard g(m);
                std::uint64_t& do_grupo = anunciados_grupo[k.grupo];
                cabe = cabe_na_memoria(0, do_grupo, p.anunciado, lim);
                if (cabe) {
                    do_grupo += p.anunciado;
                    c.anunciado = p.anunciado;
                } else if (do_grupo == 0) {
                    anunciados_grupo.erase(k.grupo);
                }
            }
            if (!cabe) {
                co_await ocupado(k, c, buf);
                co_return false;
            }
        }
        if (c.rota->antes) {
            c.conferindo = true;
            co_await trabalho(k, c);
            c.conferindo = false;
            if (c.abandonado) co_return false;
            if (c.resposta) {
                co_await recusar(k, c, std::move(c.resposta), buf, 0);
                co_return false;
            }
        }

        // The body.
        if (c.rota->corpo == Corpo::arquivo) {
            std::string nome =
                (a.temporarios / ("recebendo-" + cripto::hex(cripto::aleatorio(8)))).string();
            c.fd_corpo = ::open(nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (c.fd_corpo < 0) {
                co_await recusar(k, c, 500, "não consegui guardar o arquivo", buf);
                co_return false;
            }
            p.arquivo = nome;
            c.sha = std::make_unique<cripto::Sha256>();
        }
        if (c.expect && p.anunciado > 0 && buf.size() == 0) {
            if (!pode_escrever(k)) co_return false;
            beast::error_code ec;
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            {
                Prazo p(k, ms(lim.parada_ms));
                co_await asio::async_write(k.sock, asio::buffer(kContinue, sizeof kContinue - 1),
                                           asio::redirect_error(asio::use_awaitable, ec));
            }
            if (ec) co_return false;
        }
        {
            std::lock_guard g(m);
            if (k.morta) co_return false;
            k.fase = Fase::corpo;
            k.recebidos = 0;
            k.esperados = p.anunciado;
            k.na_memoria = c.rota->corpo != Corpo::arquivo;
            k.ritmo.comecar(agora());
            k.prazo_corpo = agora() + prazo_do_corpo(p.anunciado, lim);
        }
        if (!co_await ler_corpo(k, c, buf, p.anunciado, &p.body)) co_return false;
        {
            std::lock_guard g(m);
            if (k.morta) co_return false;
            k.fase = Fase::ocupada;
        }
        if (c.fd_corpo >= 0) {
            ::close(c.fd_corpo);
            c.fd_corpo = -1;
            p.sha256 = c.sha->hex();
            c.sha.reset();
            p.tamanho = p.anunciado;
        }
        if (c.rota->corpo == Corpo::nenhum) {
            // Within the size such a route reads, anything but an empty object is a malformed
            // request, not a large one.
            if (!objeto_vazio(p.body)) {
                co_await recusar(k, c, 400, "este pedido não leva corpo", buf, p.anunciado);
                co_return false;
            }
            p.body.clear();
        }

        co_await trabalho(k, c);
        if (!c.resposta) co_return false;  // given up: its client left
        co_return co_await escrever(k, c, *c.resposta);
    }

    // Hands the request to the workers and waits until they are done with it. Meanwhile the
    // connection has no operation under way: the worker that takes the request first looks
    // whether its client is still there (saiu()), and the worker done with it resumes this
    // coroutine on its loop with a single post (pronto()).
    asio::awaitable<void> trabalho(Conexao& k, Chamado& c) {
        {
            std::lock_guard g(m);
            c.pronto = false;
        }
        c.fd = k.sock.native_handle();
        despachar(c);
        // The initiation captures references only: GCC 12 destroys objects captured by value in
        // a temporary of a co_await's operand twice.
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
            [this, &c, &k](auto handler) {
                auto retomar = std::make_unique<RetomadaDe<decltype(handler)>>(std::move(handler));
                {
                    std::lock_guard g(m);
                    if (!c.pronto) {
                        c.retomar = std::move(retomar);
                        return;
                    }
                }
                // Done already (refused at once): it goes on from its loop all the same.
                asio::post(k.sock.get_executor(), [r = std::move(retomar)] { (*r)(); });
            },
            asio::use_awaitable);
        c.fd = -1;
    }

    // The end of a request, whatever it was: its file, reservations and turn go back.
    void terminar(Chamado& c) {
        if (c.fd_corpo >= 0) ::close(c.fd_corpo);
        c.fd_corpo = -1;
        if (!c.pedido.arquivo.empty()) {
            std::error_code ec;
            std::filesystem::remove(c.pedido.arquivo, ec);
        }
        if (c.pedido.ao_fim) c.pedido.ao_fim();
        std::lock_guard g(m);
        temporarios -= std::min(temporarios, c.reserva);
        c.reserva = 0;
        soltar_memoria(c);
        soltar_resposta(c);
        soltar_vez(c);
        if (c.con->atual == &c) c.con->atual = nullptr;
    }

    // --- the workers ---------------------------------------------------------------------------

    // Gives the request to the workers when its group has a free turn, else to the group's
    // queue. When the front is stopping it answers 503 instead.
    void despachar(Chamado& c) {
        bool acordar = false;
        bool parar = false;
        {
            std::lock_guard g(m);
            if (!fechado && !c.conferindo && !cabe_resposta(c.con->grupo)) {
                // Answers not yet taken hold all the room there is for them: this one would
                // wait in memory too.
                auto res = std::make_unique<Resposta>();
                erro_frente(*res, 503, "servidor ocupado: tente de novo em instantes");
                res->set_header("Retry-After", std::to_string(kVolte_s));
                registrar(c, *res);
                c.resposta = std::move(res);
                c.fechar = true;
                c.pronto = true;
                return;
            }
            parar = fechado;
            if (!fechado) {
                Turno& t = turnos[c.con->grupo];
                if (t.ativos < std::max(1, lim.trabalho_por_endereco)) {
                    ++t.ativos;
                    c.vez = true;
                    tarefas.por(c.con->grupo, &c);
                    acordar = true;
                } else {
                    t.fila.push_back(&c);
                }
            }
        }
        if (acordar) {
            // Woken once the lock is let go, the worker does not wake only to wait for it.
            cv.notify_one();
            return;
        }
        if (!parar) return;
        parar_chamado(c);
        pronto(c);
    }

    // A request that will not run: its answer is 503.
    void parar_chamado(Chamado& c) {
        auto res = std::make_unique<Resposta>();
        erro_frente(*res, 503, "o servidor está parando");
        if (!c.conferindo) registrar(c, *res);
        c.resposta = std::move(res);
        c.fechar = true;
    }

    // The workers are done with the request: its coroutine goes on, on its loop. c may be gone
    // once this returns.
    void pronto(Chamado& c) {
        const auto ex = c.con->sock.get_executor();
        std::unique_ptr<Retomada> retomar;
        {
            std::lock_guard g(m);
            c.pronto = true;
            retomar = std::move(c.retomar);
        }
        if (retomar) asio::post(ex, [r = std::move(retomar)] { (*r)(); });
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
            if (saiu(c->fd)) {
                // Its client left while it waited: nothing to run, nobody to answer.
                {
                    std::lock_guard g(m);
                    c->abandonado = true;
                    soltar_vez(*c);
                }
                pronto(*c);
                continue;
            }
            executar(*c);
        }
    }

    void executar(Chamado& c) {
        auto res = std::make_unique<Resposta>();
        try {
            if (c.conferindo)
                c.rota->antes(c.pedido, *res);
            else
                c.rota->f(c.pedido, *res);
        } catch (...) {
            res->limpar();
            if (a.falha) a.falha(c.pedido, *res, std::current_exception());
        }
        if (c.conferindo) {
            if (res->status >= 0) c.resposta = std::move(res);
        } else {
            if (res->status < 0) res->status = 200;
            registrar(c, *res);
            guardar_resposta(c, *res);
            if (!c.pedido.arquivo.empty()) {
                std::error_code ec;
                std::filesystem::remove(c.pedido.arquivo, ec);  // a route that kept it moved it
                c.pedido.arquivo.clear();
            }
            const std::int64_t quando = res->liberar_em_ms;
            c.resposta = std::move(res);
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
        pronto(c);
    }

    // --- admission and the watchdog ------------------------------------------------------------

    // Ends a connection: the 408 (when msg is given and nothing was written for its request
    // yet) goes to the socket from the connection's loop, then both directions are shut,
    // which its coroutine reads as the client leaving. Under m; returns the log line's method
    // and path when a 408 goes.
    std::pair<std::string, std::string> encerrar(Conexao& k, const char* msg) {
        if (!k.morta) ++mortas;
        k.morta = true;
        std::pair<std::string, std::string> linha;
        std::string texto;
        if (msg && !k.escrito) {
            texto = texto_408(msg);
            // The method is known once the head was read (the body's phase), never before.
            if (!k.caminho.empty()) {
                linha.first = k.fase == Fase::corpo ? k.metodo : "-";
                linha.second = k.caminho;
            }
        }
        std::shared_ptr<Conexao> kp = k.shared_from_this();
        asio::post(k.sock.get_executor(), [kp, texto = std::move(texto)] {
            auto& s = kp->sock;
            if (!s.is_open()) return;
            if (!texto.empty())
                (void)!::send(s.native_handle(), texto.data(), texto.size(),
                              MSG_NOSIGNAL | MSG_DONTWAIT);
            beast::error_code ec;
            s.shutdown(tcp::socket::shutdown_both, ec);
        });
        return linha;
    }

    // Connections that count against the cap: the open ones but those already ended. Under m.
    int vivas() const { return abertas - mortas; }

    // Whether a new connection of the group gets in; when every place is taken, the connection
    // idle the longest makes room for it (closed here), else the one waiting the longest for its
    // head: addresses enough that open connections and send nothing would otherwise keep every
    // newcomer out until their heads' deadlines. Under m.
    bool lugar_para(const std::string& grupo) {
        auto it = por_grupo.find(grupo);
        const int do_grupo = it == por_grupo.end() ? 0 : it->second;
        if (admitir(vivas(), do_grupo, lim)) return true;
        if (!admitir_no_lugar_de_ociosa(vivas(), do_grupo, lim)) return false;
        Conexao* velha = nullptr;
        for (Conexao* k : conexoes)
            if (!k->morta && k->fase == Fase::ociosa && (!velha || k->desde < velha->desde))
                velha = k;
        // A head's deadline is a fixed time after it began: the earliest began first.
        if (!velha)
            for (Conexao* k : conexoes)
                if (!k->morta && k->fase == Fase::cabeca && (!velha || k->prazo < velha->prazo))
                    velha = k;
        if (!velha) return false;
        encerrar(*velha, nullptr);
        return true;
    }

    asio::awaitable<void> aceitar() {
        while (!parando) {
            beast::error_code ec;
            asio::io_context& laco = *lacos[proximo_laco++ % lacos.size()];
            tcp::socket s = co_await aceitador->async_accept(
                laco, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (!aceitador->is_open()) co_return;
                // Out of descriptors and the like: a moment before the next try.
                asio::steady_timer t(*lacos[0], std::chrono::milliseconds(kTique_ms));
                co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                continue;
            }
            sockaddr_storage sa{};
            socklen_t n = sizeof sa;
            ::getpeername(s.native_handle(), reinterpret_cast<sockaddr*>(&sa), &n);
            auto k = std::make_shared<Conexao>(std::move(s));
            k->ip = endereco_de(reinterpret_cast<sockaddr*>(&sa), n);
            k->grupo = grupo_de(reinterpret_cast<sockaddr*>(&sa), n);
            k->sock.set_option(tcp::no_delay(true), ec);
            {
                std::lock_guard g(m);
                if (!lugar_para(k->grupo)) {
                    k->sock.close(ec);
                    continue;
                }
                k->prazo = agora() + lim.prazo_cabecalho_ms;  // the first head, from the accept
                conexoes.insert(k.get());
                ++por_grupo[k->grupo];
                ++abertas;
            }
            auto ex = k->sock.get_executor();
            asio::co_spawn(ex, sessao(std::move(k)), asio::detached);
        }
    }

    // Closes, from its loop, the socket of every connection whose read or write is past its
    // deadline; the coroutine's operation ends with an error and the connection closes.
    void vencer_prazos() {
        const std::int64_t t = agora_es();
        std::lock_guard g(m);
        for (Conexao* k : conexoes) {
            std::int64_t p = k->prazo_es.load();
            if (p <= 0 || t < p || !k->prazo_es.compare_exchange_strong(p, -1)) continue;
            std::shared_ptr<Conexao> kp = k->shared_from_this();
            asio::post(k->sock.get_executor(), [kp] {
                // Unless the operation ended meanwhile (and another may have begun).
                if (kp->prazo_es != -1) return;
                beast::error_code ec;
                kp->sock.close(ec);
            });
        }
    }

    void vigiar() {
        vencer_prazos();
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
                    // A body held in memory that cannot arrive by its deadline at its pace
                    // ends now rather than there.
                    const std::uint64_t falta = k->esperados - std::min(k->esperados, k->recebidos);
                    if (t >= k->prazo_corpo ||
                        k->ritmo.lento(t, k->recebidos, lim.janela_ritmo_ms, lim.ritmo_minimo) ||
                        (k->na_memoria && k->ritmo.nao_chega(t, k->recebidos, lim.janela_ritmo_ms,
                                                             falta, k->prazo_corpo)))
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
        for (Chamado* c : prontas) pronto(*c);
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

    // Stop: no new work; waiting requests are answered 503, running ones finish; then every
    // connection is shut and the coroutines end.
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
        for (Chamado* c : retomar) pronto(*c);
        asio::post(*lacos[0], [this] {
            beast::error_code ec;
            if (aceitador) aceitador->close(ec);
        });
        guardas.clear();  // each loop ends with its last connection
        std::lock_guard g(m);
        for (Conexao* k : conexoes)
            if (!k->morta) encerrar(*k, nullptr);
    }
};

Recepcao::Recepcao(Ajustes a) : a_(std::move(a)), n_(std::make_unique<Nucleo>(*this)) {
    n_->aviso = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (n_->aviso < 0) throw std::runtime_error("eventfd falhou");
}

Recepcao::~Recepcao() {
    n_->aceitador.reset();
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

    for (int i = 0; i < std::max(1, a_.limites.linhas); ++i) {
        n.lacos.push_back(std::make_unique<asio::io_context>(1));
        n.guardas.push_back(asio::make_work_guard(*n.lacos.back()));
    }
    n.aceitador =
        std::make_unique<tcp::acceptor>(*n.lacos[0], n.ipv6 ? tcp::v6() : tcp::v4(), n.ouvinte);
    n.ouvinte = -1;  // the acceptor closes it
    asio::co_spawn(*n.lacos[0], n.aceitar(), asio::detached);
    std::vector<std::thread> linhas;
    for (auto& l : n.lacos) linhas.emplace_back([&l] { l->run(); });
    for (int i = 0; i < std::max(1, a_.trabalhadores); ++i)
        n.trabalhadores.emplace_back([&n] { n.trabalhar(); });

    pollfd p{n.aviso, POLLIN, 0};
    while (!n.parando) {
        ::poll(&p, 1, kTique_ms);
        n.vigiar();
    }
    n.encerrar_tudo();
    // Reads and writes keep their deadlines while the last connections close.
    while (std::any_of(n.lacos.begin(), n.lacos.end(), [](auto& l) { return !l->stopped(); })) {
        ::poll(nullptr, 0, kTique_ms);
        n.vencer_prazos();
    }
    for (auto& t : linhas) t.join();
}

void Recepcao::parar() {
    n_->parando = true;
    std::uint64_t um = 1;
    (void)!::write(n_->aviso, &um, sizeof um);
}

}  // namespace velmora::servidor
