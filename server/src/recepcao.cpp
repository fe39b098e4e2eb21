// The HTTP front: see recepcao.hpp. The event thread owns every connection and its state; a
// worker only ever sees a complete request and produces the bytes of its answer, which come back
// through a queue and an eventfd. Epoll is level-triggered, and a connection is taken out of it
// while its request is with a worker, so a peer that hangs up meanwhile costs nothing. Once an
// answer that ends a connection is written, the writing side is shut and what the peer still
// sends is read and dropped for a few seconds before closing, so an early refusal (413, 401)
// reaches a client that is still sending its body instead of being cut by a reset.
#include "recepcao.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "cripto.hpp"

namespace velmora::servidor {

namespace {

constexpr std::int64_t kNunca = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kFechar_ms = 5000;  // reading and dropping after the last answer
// A refused body of at most this many bytes is read and dropped so the client sees the answer;
// past it the connection is simply closed once the answer is out.
constexpr std::uint64_t kDescarteMax = std::uint64_t(64) << 20;

const char* motivo(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 417:
            return "Expectation Failed";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Status";
    }
}

// The answer of the front itself, in the procedure error form the application reads.
void erro_frente(Resposta& r, int status, const char* msg) {
    r.status = status;
    r.set_content(std::string("{\"code\":\"HTTP") + std::to_string(status) + "\",\"message\":\"" +
                      msg + "\",\"details\":null,\"hint\":null}",
                  "application/json");
}

bool token_char(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding of a query component ('+' is a space); false for a NUL.
bool decodificar(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out.find('\0') == std::string::npos;
}

std::string minusculas(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

struct Cabeca {
    std::uint64_t tamanho = 0;
    bool manter = true;
    bool continuar = false;  // Expect: 100-continue
};

// Reads a complete head (the bytes before the empty line) into the request. Returns 0, or the
// status of the refusal.
int ler_cabeca(std::string_view h, const Limites& lim, Pedido& p, Cabeca& c) {
    std::vector<std::string_view> linhas;
    while (!h.empty()) {
        size_t n = h.find('\n');
        std::string_view l = h.substr(0, n);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        linhas.push_back(l);
        h = n == std::string_view::npos ? std::string_view() : h.substr(n + 1);
    }
    if (linhas.empty()) return 400;
    std::string_view r = linhas[0];
    if (r.size() > lim.linha) return 414;
    size_t a = r.find(' '), b = r.rfind(' ');
    if (a == std::string_view::npos || a == b || a == 0 || a > 16) return 400;
    std::string_view metodo = r.substr(0, a), alvo = r.substr(a + 1, b - a - 1),
                     versao = r.substr(b + 1);
    // Method and path are kept first, as sent, so even a refused request is logged by them.
    p.method = std::string(metodo);
    p.target = std::string(alvo);
    size_t q = alvo.find('?');
    p.path = std::string(alvo.substr(0, q));
    for (char ch : metodo)
        if (ch < 'A' || ch > 'Z') return 400;
    if (alvo.empty() || alvo[0] != '/') return 400;
    for (unsigned char ch : alvo)
        if (ch <= 0x20 || ch == 0x7F) return 400;
    if (versao != "HTTP/1.1" && versao != "HTTP/1.0")
        return versao.rfind("HTTP/", 0) == 0 ? 505 : 400;
    p.version = std::string(versao);
    if (q != std::string_view::npos) {
        std::string_view consulta = alvo.substr(q + 1);
        while (!consulta.empty()) {
            size_t e = consulta.find('&');
            std::string_view par = consulta.substr(0, e);
            consulta = e == std::string_view::npos ? std::string_view() : consulta.substr(e + 1);
            if (par.empty()) continue;
            size_t igual = par.find('=');
            std::string k, v;
            if (!decodificar(par.substr(0, igual), k)) return 400;
            if (igual != std::string_view::npos && !decodificar(par.substr(igual + 1), v))
                return 400;
            p.params.emplace(std::move(k), std::move(v));
        }
    }
    c.manter = versao == "HTTP/1.1";
    bool tem_tamanho = false;
    if (linhas.size() - 1 > lim.cabecalhos) return 431;
    for (size_t i = 1; i < linhas.size(); ++i) {
        std::string_view l = linhas[i];
        if (l.size() > lim.linha) return 431;
        size_t dp = l.find(':');
        if (dp == 0 || dp == std::string_view::npos) return 400;
        std::string_view nome = l.substr(0, dp), valor = l.substr(dp + 1);
        for (unsigned char ch : nome)
            if (!token_char(ch)) return 400;
        while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t'))
            valor.remove_prefix(1);
        while (!valor.empty() && (valor.back() == ' ' || valor.back() == '\t'))
            valor.remove_suffix(1);
        for (unsigned char ch : valor)
            if ((ch < 0x20 && ch != '\t') || ch == 0x7F) return 400;
        std::string n = minusculas(std::string(nome));
        if (n == "content-length") {
            if (valor.empty() || valor.size() > 18) return valor.size() > 18 ? 413 : 400;
            std::uint64_t t = 0;
            for (char ch : valor) {
                if (ch < '0' || ch > '9') return 400;
                t = t * 10 + std::uint64_t(ch - '0');
            }
            if (tem_tamanho && t != c.tamanho) return 400;
            tem_tamanho = true;
            c.tamanho = t;
        } else if (n == "transfer-encoding") {
            return 411;
        } else if (n == "connection") {
            std::string v = minusculas(std::string(valor));
            if (v.find("close") != std::string::npos) c.manter = false;
            if (v.find("keep-alive") != std::string::npos && versao == "HTTP/1.0") c.manter = true;
        } else if (n == "expect") {
            if (minusculas(std::string(valor)) != "100-continue") return 417;
            c.continuar = true;
        }
        p.headers.emplace(std::string(nome), std::string(valor));
    }
    return 0;
}

}  // namespace

Resposta::~Resposta() {
    if (arquivo >= 0) ::close(arquivo);
}

void Resposta::limpar() {
    if (arquivo >= 0) ::close(arquivo);
    arquivo = -1;
    tamanho_arquivo = 0;
    status = -1;
    reason.clear();
    headers.clear();
    body.clear();
    location.clear();
}

enum class Fase { cabeca, corpo, espera, trabalho, escrita, fechando };

struct Conexao {
    int fd = -1;
    std::uint64_t id = 0;
    std::string ip;
    int porta = 0;
    Fase fase = Fase::cabeca;
    std::uint32_t eventos = 0;  // registered in epoll (0: not registered)
    std::string entrada;
    bool comecou = false;  // a byte of the current head arrived
    std::int64_t prazo = kNunca;
    std::unique_ptr<Pedido> pedido;
    const Rota* rota = nullptr;
    std::uint64_t falta = 0;  // body bytes still to come
    int fd_corpo = -1;
    std::unique_ptr<cripto::Sha256> sha;
    std::string saida;
    size_t enviado = 0;
    int fd_saida = -1;
    off_t desloc = 0;
    std::uint64_t resta = 0;
    bool manter = true;
    std::uint64_t descartar = 0;  // bytes of a refused body to read and drop
};

struct Endereco {
    int conexoes = 0;
    int trabalho = 0;
    std::deque<std::uint64_t> fila;  // connections waiting for a worker
};

// A finished answer on its way back to the event thread.
struct Pronta {
    std::uint64_t id = 0;
    std::string bytes;
    size_t enviado = 0;  // already written by the worker
    int arquivo = -1;
    std::uint64_t tamanho = 0;
    bool manter = true;
};

struct Recepcao::Laco {
    Recepcao& r;
    int ouvinte = -1, ep = -1, aviso = -1;
    std::atomic<bool> parando{false};
    std::uint64_t proximo = 1;
    std::unordered_map<std::uint64_t, std::unique_ptr<Conexao>> conexoes;
    std::map<std::string, Endereco> enderecos;
    int maximo = 0;
    std::int64_t ouvir_em = 0;           // after running out of descriptors: when to accept again
    std::int64_t proxima_varredura = 0;  // deadlines are looked at every 50 ms at most

    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> tarefas;
    bool fim_trabalho = false;
    std::vector<std::thread> trabalhadores;
    std::mutex mp;
    std::vector<Pronta> prontas;

    explicit Laco(Recepcao& rr) : r(rr) {}

    std::int64_t agora() const { return r.a_.relogio(); }
    const Limites& lim() const { return r.a_.limites; }

    void registrar(Conexao& c, std::uint32_t ev) {
        if (ev == c.eventos) return;
        epoll_event e{};
        e.events = ev;
        e.data.u64 = c.id;
        if (ev == 0)
            ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
        else
            ::epoll_ctl(ep, c.eventos ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &e);
        c.eventos = ev;
    }

    void fechar(Conexao& c) {
        if (c.eventos) ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        if (c.fd_corpo >= 0) ::close(c.fd_corpo);
        if (c.fd_saida >= 0) ::close(c.fd_saida);
        if (c.pedido && !c.pedido->arquivo.empty()) {
            std::error_code ec;
            std::filesystem::remove(c.pedido->arquivo, ec);
        }
        auto it = enderecos.find(c.ip);
        if (it != enderecos.end()) {
            auto& f = it->second.fila;
            f.erase(std::remove(f.begin(), f.end(), c.id), f.end());
            if (--it->second.conexoes <= 0 && it->second.trabalho <= 0) enderecos.erase(it);
        }
        conexoes.erase(c.id);  // c is gone after this
    }

    // Sends the answer of the front itself and ends the connection after it; false when the
    // connection is already gone.
    bool recusar(Conexao& c, int status, const char* msg) {
        Resposta res;
        erro_frente(res, status, msg);
        return encerrar_com(c, res);
    }

    // Answers without running a route, then ends the connection; what is left of an announced
    // body is read and dropped. False when the connection is already gone.
    bool encerrar_com(Conexao& c, const Resposta& res) {
        if (!c.pedido) c.pedido = std::make_unique<Pedido>();
        c.pedido->remote_addr = c.ip;
        if (r.a_.respondido) r.a_.respondido(*c.pedido, res);
        c.manter = false;
        std::uint64_t ja =
            c.fase == Fase::cabeca ? std::min<std::uint64_t>(c.falta, c.entrada.size()) : 0;
        c.falta -= ja;
        c.descartar = c.falta <= kDescarteMax ? c.falta : 0;
        c.falta = 0;
        c.entrada.clear();
        std::uint64_t id = c.id;
        escrever(c, serializar(res, false), -1, 0);
        return conexoes.count(id) > 0;
    }

    static std::string serializar(const Resposta& res, bool manter) {
        int status = res.status < 0 ? 200 : res.status;
        std::string s = "HTTP/1.1 " + std::to_string(status) + " " + motivo(status) + "\r\n";
        for (const auto& [k, v] : res.headers) {
            std::string n = minusculas(k);
            if (n == "content-length" || n == "connection" || n == "transfer-encoding") continue;
            s += k + ": " + v + "\r\n";
        }
        if (status != 204 && status != 304)
            s += "Content-Length: " +
                 std::to_string(res.arquivo >= 0 ? res.tamanho_arquivo : res.body.size()) + "\r\n";
        s += manter ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        if (res.arquivo < 0 && status != 204 && status != 304) s += res.body;
        return s;
    }

    // Starts writing an answer; the connection may be closed when this returns.
    void escrever(Conexao& c, std::string bytes, int arquivo, std::uint64_t tamanho,
                  size_t enviado = 0) {
        c.fase = Fase::escrita;
        c.saida = std::move(bytes);
        c.enviado = enviado;
        c.fd_saida = arquivo;
        c.desloc = 0;
        c.resta = tamanho;
        c.prazo = agora() + lim().parada_ms;
        registrar(c, EPOLLOUT | (c.descartar ? EPOLLIN : 0u));
        continuar_escrita(c);
    }

    // Returns false when the connection was closed.
    bool continuar_escrita(Conexao& c) {
        bool progresso = false;
        while (c.enviado < c.saida.size()) {
            ssize_t n =
                ::send(c.fd, c.saida.data() + c.enviado, c.saida.size() - c.enviado, MSG_NOSIGNAL);
            if (n > 0) {
                c.enviado += size_t(n);
                progresso = true;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n < 0 && errno == EINTR) continue;
            fechar(c);
            return false;
        }
        while (c.enviado >= c.saida.size() && c.resta > 0) {
            ssize_t n = ::sendfile(c.fd, c.fd_saida, &c.desloc,
                                   size_t(std::min<std::uint64_t>(c.resta, 1 << 20)));
            if (n > 0) {
                c.resta -= std::uint64_t(n);
                progresso = true;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n < 0 && errno == EINTR) continue;
            fechar(c);  // the file shrank or the peer left
            return false;
        }
        if (progresso) c.prazo = agora() + lim().parada_ms;
        if (c.enviado < c.saida.size() || c.resta > 0) return true;
        // Done.
        if (c.fd_saida >= 0) ::close(c.fd_saida);
        c.fd_saida = -1;
        c.saida.clear();
        if (c.pedido && !c.pedido->arquivo.empty()) {
            std::error_code ec;
            std::filesystem::remove(c.pedido->arquivo, ec);
        }
        c.pedido.reset();
        if (!c.manter) {
            ::shutdown(c.fd, SHUT_WR);
            c.fase = Fase::fechando;
            c.prazo = agora() + kFechar_ms;
            registrar(c, EPOLLIN);
            return true;
        }
        c.fase = Fase::cabeca;
        c.comecou = false;
        c.prazo = agora() + lim().ociosa_ms;
        registrar(c, EPOLLIN);
        if (!c.entrada.empty()) return avancar(c);  // a request sent behind the last one
        return true;
    }

    void aceitar() {
        while (true) {
            sockaddr_storage a{};
            socklen_t n = sizeof a;
            int fd = ::accept4(ouvinte, reinterpret_cast<sockaddr*>(&a), &n,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: stop accepting for a moment instead of spinning.
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, ouvinte, nullptr);
                    ouvir_em = agora() + 100;
                }
                return;
            }
            char ip[INET6_ADDRSTRLEN] = "";
            int porta = 0;
            if (a.ss_family == AF_INET) {
                auto* s4 = reinterpret_cast<sockaddr_in*>(&a);
                ::inet_ntop(AF_INET, &s4->sin_addr, ip, sizeof ip);
                porta = ntohs(s4->sin_port);
            } else if (a.ss_family == AF_INET6) {
                auto* s6 = reinterpret_cast<sockaddr_in6*>(&a);
                ::inet_ntop(AF_INET6, &s6->sin6_addr, ip, sizeof ip);
                porta = ntohs(s6->sin6_port);
            }
            Endereco& e = enderecos[ip];
            if (int(conexoes.size()) >= maximo || e.conexoes >= lim().por_endereco) {
                if (e.conexoes == 0 && e.trabalho == 0) enderecos.erase(ip);
                static const char k503[] =
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n";
                (void)!::send(fd, k503, sizeof k503 - 1, MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            int um = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
            ++e.conexoes;
            auto c = std::make_unique<Conexao>();
            c->fd = fd;
            c->id = proximo++;
            c->ip = ip;
            c->porta = porta;
            c->prazo = agora() + lim().prazo_cabecalho_ms;
            c->comecou = true;  // a new connection owes its first head from now
            Conexao& ref = *c;
            conexoes.emplace(c->id, std::move(c));
            registrar(ref, EPOLLIN);
        }
    }

    // Reads what the peer sent; returns false when the connection was closed.
    bool ler(Conexao& c) {
        char b[65536];
        while (true) {
            ssize_t n = ::recv(c.fd, b, sizeof b, 0);
            if (n > 0) {
                if (c.fase == Fase::fechando || (c.fase == Fase::escrita && c.descartar)) {
                    c.descartar -= std::min<std::uint64_t>(c.descartar, std::uint64_t(n));
                    if (c.fase == Fase::escrita && c.descartar == 0) registrar(c, EPOLLOUT);
                    continue;
                }
                c.entrada.append(b, size_t(n));
                if (c.fase == Fase::cabeca && !c.comecou) {
                    c.comecou = true;
                    c.prazo = agora() + lim().prazo_cabecalho_ms;
                }
                if (!avancar(c)) return false;
                if (c.fase != Fase::cabeca && c.fase != Fase::corpo) return true;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n < 0 && errno == EINTR) continue;
            fechar(c);  // the peer closed or failed
            return false;
        }
    }

    // Moves the connection on with the bytes in `entrada`; false when it was closed.
    bool avancar(Conexao& c) {
        if (c.fase == Fase::cabeca) {
            size_t fim = c.entrada.find("\r\n\r\n");
            size_t pular = 4;
            size_t lf = c.entrada.find("\n\n");
            if (lf != std::string::npos && (fim == std::string::npos || lf < fim)) {
                fim = lf;
                pular = 2;
            }
            if (fim == std::string::npos) {
                size_t l = c.entrada.find('\n');
                if ((l == std::string::npos ? c.entrada.size() : l) > lim().linha)
                    return recusar(c, 414, "endereço grande demais");
                if (c.entrada.size() > lim().cabecalho)
                    return recusar(c, 431, "cabeçalho grande demais");
                return true;
            }
            if (fim > lim().cabecalho) return recusar(c, 431, "cabeçalho grande demais");
            // Blank lines before a request are tolerated.
            std::string_view cab(c.entrada.data(), fim);
            while (!cab.empty() && (cab.front() == '\r' || cab.front() == '\n'))
                cab.remove_prefix(1);
            c.pedido = std::make_unique<Pedido>();
            c.pedido->remote_addr = c.ip;
            c.pedido->remote_port = c.porta;
            Cabeca h;
            int erro = ler_cabeca(cab, lim(), *c.pedido, h);
            c.entrada.erase(0, fim + pular);
            c.falta = h.tamanho;
            c.manter = h.manter;
            if (erro) {
                static const std::map<int, const char*> msgs = {
                    {400, "pedido malformado"},           {411, "envie o corpo com Content-Length"},
                    {413, "corpo grande demais"},         {414, "endereço grande demais"},
                    {417, "Expect não suportado"},        {431, "cabeçalho grande demais"},
                    {505, "versão de HTTP não suportada"}};
                return recusar(c, erro, msgs.at(erro));
            }
            return iniciar_corpo(c, h);
        }
        if (c.fase == Fase::corpo) {
            size_t n = size_t(std::min<std::uint64_t>(c.falta, c.entrada.size()));
            if (n) {
                if (c.fd_corpo >= 0) {
                    c.sha->atualizar(std::string_view(c.entrada.data(), n));
                    size_t feito = 0;
                    while (feito < n) {
                        ssize_t w = ::write(c.fd_corpo, c.entrada.data() + feito, n - feito);
                        if (w < 0 && errno == EINTR) continue;
                        if (w <= 0) return recusar(c, 500, "não consegui guardar o arquivo");
                        feito += size_t(w);
                    }
                } else {
                    c.pedido->body.append(c.entrada.data(), n);
                }
                c.entrada.erase(0, n);
                c.falta -= n;
                c.prazo = agora() + lim().parada_ms;
            }
            if (c.falta == 0) despachar(c);
            return true;
        }
        return true;
    }

    bool iniciar_corpo(Conexao& c, const Cabeca& h) {
        Pedido& p = *c.pedido;
        const Rota* rota = nullptr;
        for (const auto& rt : r.rotas_) {
            if (rt.metodo == p.method && p.path.compare(0, rt.prefixo.size(), rt.prefixo) == 0 &&
                std::regex_match(p.path, p.matches, rt.padrao)) {
                rota = &rt;
                break;
            }
        }
        if (!rota) return recusar(c, 404, "caminho desconhecido");
        c.rota = rota;
        Resposta res;
        if (r.a_.triagem && !r.a_.triagem(p, *rota, res)) return encerrar_com(c, res);
        const Limites& l = lim();
        std::uint64_t limite = 0;
        switch (rota->corpo) {
            case Corpo::nenhum:
                limite = 0;
                break;
            case Corpo::anonimo:
                limite = l.corpo_anonimo;
                break;
            case Corpo::json:
                limite = l.corpo_json;
                break;
            case Corpo::lote:
                limite = l.corpo_lote;
                break;
            case Corpo::arquivo:
                limite = l.corpo_arquivo;
                break;
        }
        // Structure marks a JSON body may hold: a few thousand for a call, enough for the
        // largest batch the application sends (see json.hpp).
        p.max_marcas = rota->corpo == Corpo::lote ? 400000 : 20000;
        if (h.tamanho > limite) return recusar(c, 413, "corpo grande demais");
        if (rota->corpo == Corpo::arquivo) {
            std::string nome =
                (r.a_.temporarios / ("recebendo-" + cripto::hex(cripto::aleatorio(8)))).string();
            c.fd_corpo = ::open(nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (c.fd_corpo < 0) return recusar(c, 500, "não consegui guardar o arquivo");
            p.arquivo = nome;
            c.sha = std::make_unique<cripto::Sha256>();
        } else {
            p.body.reserve(size_t(h.tamanho));
        }
        if (h.continuar && h.tamanho > 0) {
            static const char k100[] = "HTTP/1.1 100 Continue\r\n\r\n";
            if (::send(c.fd, k100, sizeof k100 - 1, MSG_NOSIGNAL) != ssize_t(sizeof k100 - 1)) {
                fechar(c);
                return false;
            }
        }
        c.fase = Fase::corpo;
        c.prazo = agora() + l.parada_ms;
        return avancar(c);
    }

    void despachar(Conexao& c) {
        if (c.fd_corpo >= 0) {
            ::close(c.fd_corpo);
            c.fd_corpo = -1;
            c.pedido->sha256 = c.sha->hex();
            c.pedido->tamanho = 0;
            std::error_code ec;
            c.pedido->tamanho = std::filesystem::file_size(c.pedido->arquivo, ec);
            c.sha.reset();
        }
        c.fase = Fase::espera;
        c.prazo = kNunca;
        registrar(c, 0);
        Endereco& e = enderecos[c.ip];
        if (e.trabalho >= std::max(1, lim().trabalho_por_endereco)) {
            e.fila.push_back(c.id);
            return;
        }
        comecar(c);
    }

    void comecar(Conexao& c) {
        ++enderecos[c.ip].trabalho;
        c.fase = Fase::trabalho;
        std::shared_ptr<Pedido> p(c.pedido.release());
        c.pedido.reset();
        const Rota* rota = c.rota;
        std::uint64_t id = c.id;
        bool manter = c.manter;
        int fd = c.fd;  // stays open while the request is with a worker
        auto tarefa = [this, p, rota, id, manter, fd] {
            Resposta res;
            try {
                rota->f(*p, res);
            } catch (...) {
                res.limpar();
                if (r.a_.falha) r.a_.falha(*p, res, std::current_exception());
            }
            if (res.status < 0) res.status = 200;
            if (r.a_.respondido) r.a_.respondido(*p, res);
            if (!p->arquivo.empty()) {
                std::error_code ec;
                std::filesystem::remove(p->arquivo, ec);  // a route that kept it moved it
            }
            Pronta pr;
            pr.id = id;
            pr.manter = manter;
            pr.bytes = serializar(res, manter);
            if (res.arquivo >= 0) {
                pr.arquivo = res.arquivo;
                pr.tamanho = res.tamanho_arquivo;
                res.arquivo = -1;
            }
            // Whatever the socket takes now goes out at once, without waiting for the event
            // thread; it writes the rest, if any, and takes the connection back.
            while (pr.enviado < pr.bytes.size()) {
                ssize_t n = ::send(fd, pr.bytes.data() + pr.enviado, pr.bytes.size() - pr.enviado,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    pr.enviado += size_t(n);
                else if (!(n < 0 && errno == EINTR))
                    break;
            }
            {
                std::lock_guard g(mp);
                prontas.push_back(std::move(pr));
            }
            avisar();
        };
        {
            std::lock_guard g(m);
            tarefas.push_back(std::move(tarefa));
        }
        cv.notify_one();
    }

    void avisar() {
        std::uint64_t um = 1;
        (void)!::write(aviso, &um, sizeof um);
    }

    void receber_prontas() {
        std::uint64_t v;
        (void)!::read(aviso, &v, sizeof v);
        std::vector<Pronta> lista;
        {
            std::lock_guard g(mp);
            lista.swap(prontas);
        }
        for (auto& pr : lista) {
            auto it = conexoes.find(pr.id);
            if (it == conexoes.end()) {
                if (pr.arquivo >= 0) ::close(pr.arquivo);
                continue;
            }
            Conexao& c = *it->second;
            std::string ip = c.ip;
            auto& e = enderecos[ip];
            --e.trabalho;
            c.manter = pr.manter && !parando;
            escrever(c, std::move(pr.bytes), pr.arquivo, pr.tamanho, pr.enviado);
            // The next waiting request of the same address takes the freed place.
            auto ed = enderecos.find(ip);
            while (ed != enderecos.end() && !ed->second.fila.empty() &&
                   ed->second.trabalho < std::max(1, lim().trabalho_por_endereco)) {
                std::uint64_t prox = ed->second.fila.front();
                ed->second.fila.pop_front();
                auto cn = conexoes.find(prox);
                if (cn != conexoes.end()) comecar(*cn->second);
            }
        }
    }

    void vencer_prazos() {
        std::int64_t t = agora();
        if (t < proxima_varredura) return;
        proxima_varredura = t + 50;
        std::vector<std::uint64_t> vencidas;
        for (const auto& [id, c] : conexoes)
            if (c->prazo <= t) vencidas.push_back(id);
        for (auto id : vencidas) {
            auto it = conexoes.find(id);
            if (it == conexoes.end()) continue;
            Conexao& c = *it->second;
            if (c.fase == Fase::cabeca && c.comecou) {
                static const char k408[] =
                    "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n";
                (void)!::send(c.fd, k408, sizeof k408 - 1, MSG_NOSIGNAL);
            }
            fechar(c);
        }
        if (ouvir_em && t >= ouvir_em) {
            ouvir_em = 0;
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = 0;
            ::epoll_ctl(ep, EPOLL_CTL_ADD, ouvinte, &e);
        }
    }

    void trabalhar() {
        while (true) {
            std::function<void()> f;
            {
                std::unique_lock lk(m);
                cv.wait(lk, [&] { return fim_trabalho || !tarefas.empty(); });
                if (tarefas.empty()) return;
                f = std::move(tarefas.front());
                tarefas.pop_front();
            }
            f();
        }
    }
};

Recepcao::Recepcao(Ajustes a) : a_(std::move(a)), l_(std::make_unique<Laco>(*this)) {
    l_->aviso = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (l_->aviso < 0) throw std::runtime_error("eventfd falhou");
}

Recepcao::~Recepcao() {
    if (l_->ouvinte >= 0) ::close(l_->ouvinte);
    if (l_->ep >= 0) ::close(l_->ep);
    ::close(l_->aviso);
}

void Recepcao::rota(const std::string& metodo, const std::string& padrao, Corpo corpo, int exige,
                    Manipulador f) {
    // The literal start of the pattern spares most routes the regular expression.
    size_t n = padrao.find_first_of("\\^$.|?*+()[]{}");
    rotas_.push_back({metodo, std::regex(padrao), padrao.substr(0, n), corpo, exige, std::move(f)});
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
    ::freeaddrinfo(res);
    if (!ok) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("não consegui abrir a porta " + p);
    }
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    l_->ouvinte = fd;
    return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

void Recepcao::rodar() {
    Laco& l = *l_;
    if (l.ouvinte < 0) throw std::runtime_error("a porta não foi aberta");
    // Room for the connections within the descriptors this process may open.
    rlimit rl{};
    ::getrlimit(RLIMIT_NOFILE, &rl);
    std::int64_t livres = std::int64_t(rl.rlim_cur) - 64 - 2 * a_.trabalhadores;
    l.maximo = int(std::max<std::int64_t>(
        16, std::min<std::int64_t>(a_.limites.conexoes, livres / 2)));  // a file per upload
    l.ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = 0;
    ::epoll_ctl(l.ep, EPOLL_CTL_ADD, l.ouvinte, &e);
    e.data.u64 = std::numeric_limits<std::uint64_t>::max();
    ::epoll_ctl(l.ep, EPOLL_CTL_ADD, l.aviso, &e);
    for (int i = 0; i < std::max(1, a_.trabalhadores); ++i)
        l.trabalhadores.emplace_back([&l] { l.trabalhar(); });

    epoll_event evs[256];
    while (!l.parando) {
        int n = ::epoll_wait(l.ep, evs, 256, 100);
        for (int i = 0; i < n && !l.parando; ++i) {
            std::uint64_t id = evs[i].data.u64;
            if (id == 0) {
                l.aceitar();
                continue;
            }
            if (id == std::numeric_limits<std::uint64_t>::max()) {
                l.receber_prontas();
                continue;
            }
            auto it = l.conexoes.find(id);
            if (it == l.conexoes.end()) continue;
            Conexao& c = *it->second;
            if (evs[i].events & (EPOLLERR)) {
                l.fechar(c);
                continue;
            }
            // A hung-up peer reads as writable or readable, so every phase that listens ends it.
            if (c.fase == Fase::escrita && (evs[i].events & (EPOLLOUT | EPOLLHUP))) {
                if (!l.continuar_escrita(c)) continue;
            }
            if (l.conexoes.count(id) && (evs[i].events & (EPOLLIN | EPOLLHUP))) {
                Conexao& c2 = *l.conexoes.at(id);
                if (c2.fase == Fase::cabeca || c2.fase == Fase::corpo ||
                    c2.fase == Fase::fechando || (c2.fase == Fase::escrita && c2.descartar))
                    l.ler(c2);
            }
        }
        l.vencer_prazos();
    }

    // Stop: no new work; running requests finish, their answers are dropped with the
    // connections.
    {
        std::lock_guard g(l.m);
        l.fim_trabalho = true;
        l.tarefas.clear();
    }
    l.cv.notify_all();
    for (auto& t : l.trabalhadores) t.join();
    l.trabalhadores.clear();
    std::vector<std::uint64_t> ids;
    for (const auto& [id, _] : l.conexoes) ids.push_back(id);
    for (auto id : ids) l.fechar(*l.conexoes.at(id));
    {
        std::lock_guard g(l.mp);
        for (auto& pr : l.prontas)
            if (pr.arquivo >= 0) ::close(pr.arquivo);
        l.prontas.clear();
    }
    ::close(l.ouvinte);
    l.ouvinte = -1;
}

void Recepcao::parar() {
    l_->parando = true;
    std::uint64_t um = 1;
    (void)!::write(l_->aviso, &um, sizeof um);
}

}  // namespace velmora::servidor
