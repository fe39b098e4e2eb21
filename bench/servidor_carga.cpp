// Load of velmora-servidor on loopback: several accounts run sync rounds at the same time, each
// round being one sync_enviar of 200 changes followed by the sync_receber pages (limite 500) after
// the account's cursor, as the application's sync cycle does. One benchmark iteration is one
// round of every account in parallel; the counters give requests and changes per second of wall
// time and the latency percentiles of single requests. A throwaway PostgreSQL cluster (fsync off,
// Unix socket only) and the server are started once for the whole program; the run is bounded by
// a fixed number of rounds.
//
// The yardstick: PostgreSQL itself running the same statements for the same rounds, with pgbench
// and the script servidor_sync.sql beside this file, on the same cluster and with as many clients
// as accounts. The program ends with both rates in rounds per second and their ratio, which is
// what HTTP, JSON, the merge and the server's bookkeeping cost on top of the database work.
//
// Beside it, two attacks as they were made, each on a server of its own with a legitimate client
// measured while the attack runs; every client sends from an address of its own in 127.0.0.0/8:
//   - many addresses, one cheap request each: a code request for an address without an account
//     from each of some 56,000 addresses (two attempt counters each, past the table size where
//     every reservation used to walk the whole table), then more of them, timed, beside a
//     legitimate code request from a new address; and the reservation of the counters alone at
//     a few table sizes;
//   - the password hash's share: 24 addresses each keeping 8 correct-password sign-ins in
//     flight (192 at once, each a key derivation of the server's default cost) while a
//     legitimate client signs in from another address; every attacking address must still be
//     served.
//   - slow bodies: 24 connections from 6 addresses each announcing an 8 MiB sync batch and
//     sending it at some 300 bytes a second, beside a legitimate 203 KiB batch;
//   - unread answers: 600 requests for a full sync page whose answers are never read, beside a
//     legitimate sign-up and sign-in, with the resident memory of the process (the servers run
//     in it);
// and the fair queue itself with an attacker in turn from more address groups than it remembers,
// beside a legitimate client's wait.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <pqxx/pqxx>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "contagem.hpp"
#include "cripto.hpp"
#include "fila_justa.hpp"
#include "json.hpp"
#include "pg_local.hpp"
#include "servidor.hpp"

extern char** environ;

using namespace velmora::servidor;

namespace {

struct Conta {
    std::string acesso;
    long cursor = 0;
    long proxima = 0;  // next record number
};

std::unique_ptr<PgLocal> g_pg;
std::unique_ptr<Servidor> g_srv;
std::thread g_laco;
std::filesystem::path g_dados;
std::vector<Conta> g_contas;
std::map<int, double> g_rodadas_s;  // accounts -> server rounds per second
constexpr int kRodadas = 20;        // rounds of every account per measurement

httplib::Headers cabecalhos_de(const Servidor& srv, const std::string& token) {
    return {{"apikey", srv.chave_publica()},
            {"Authorization", "Bearer " + (token.empty() ? srv.chave_publica() : token)}};
}

httplib::Headers cabecalhos(const std::string& token) { return cabecalhos_de(*g_srv, token); }

// Signs an account up on a server and confirms it with the mailed code.
Conta conta_nova_em(const Servidor& srv, const std::string& email) {
    httplib::Client cli("127.0.0.1", srv.porta());
    const httplib::Headers h = cabecalhos_de(srv, "");
    cli.Post("/auth/v1/signup", h, "{\"email\":\"" + email + "\",\"password\":\"senha123carga\"}",
             "application/json");
    pqxx::connection c(g_pg->conninfo());
    pqxx::work w(c);
    auto r =
        w.exec_params("SELECT corpo FROM saida_correio WHERE para = $1 ORDER BY id DESC", email);
    std::smatch m;
    std::string corpo = r.empty() ? "" : r[0][0].as<std::string>();
    std::regex_search(corpo, m, std::regex("[0-9]{6}"));
    auto v =
        cli.Post("/auth/v1/verify", h,
                 "{\"type\":\"signup\",\"email\":\"" + email + "\",\"token\":\"" + m.str() + "\"}",
                 "application/json");
    Conta conta;
    if (v && v->status == 200)
        if (auto j = json::ler(v->body)) conta.acesso = j->texto("access_token").value_or("");
    if (conta.acesso.empty()) throw std::runtime_error("não consegui criar a conta " + email);
    return conta;
}

Conta conta_nova(int i) {
    return conta_nova_em(*g_srv, "carga" + std::to_string(i) + "@kart.example");
}

void preparar(int contas) {
    g_pg = std::make_unique<PgLocal>();
    std::string modelo = (std::filesystem::temp_directory_path() / "velmora-carga-XXXXXX").string();
    if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp falhou");
    g_dados = modelo;
    Config cfg;
    cfg.banco = g_pg->conninfo();
    cfg.dados = g_dados / "segredos";
    cfg.objetos = g_dados / "objetos";
    cfg.iteracoes = 1000;
    cfg.tarefas = 16;
    // Every client of this program comes from 127.0.0.1; they stand for many users.
    cfg.limites.trabalho_por_endereco = 64;
    g_srv = std::make_unique<Servidor>(cfg);
    g_srv->iniciar();
    g_laco = std::thread([] { g_srv->rodar(); });
    for (int i = 0; i < contas; ++i) g_contas.push_back(conta_nova(i));
}

void encerrar() {
    g_srv->parar();
    g_laco.join();
    g_srv.reset();
    g_pg.reset();
    std::error_code ec;
    std::filesystem::remove_all(g_dados, ec);
}

struct Medidas {
    std::mutex m;
    std::vector<double> ms, enviar_ms;
    long pedidos = 0, mudancas = 0, falhas = 0;
};

// A sync batch of n new laps of the account, each with its time and track (`pista`, the
// account's track name padded to `pista_bytes` when given).
std::string lote_de_voltas(Conta& conta, int n, std::size_t pista_bytes = 0) {
    const std::string pista = "\\\"Norte" + std::string(pista_bytes, 'a') + "\\\"";
    std::string lote = "{\"mudancas\":[";
    for (int k = 0; k < n; ++k) {
        const long i = conta.proxima++;
        const std::string t = std::to_string(1700000000000 + i);
        if (k) lote += ',';
        lote += "{\"c\":\"voltas\",\"id\":\"v" + std::to_string(i) + "\",\"criado\":" + t +
                ",\"apagado\":null,\"campos\":{\"tempo\":{\"v\":\"" + std::to_string(40000 + i) +
                "\",\"t\":" + t + "},\"pista\":{\"v\":\"" + pista + "\",\"t\":" + t + "}}}";
    }
    return lote + "]}";
}

// One sync round of one account: the batch, then the pages up to the end.
void rodada(Conta& conta, httplib::Client& cli, Medidas& medidas) {
    std::vector<double> ms;
    long falhas = 0, recebidas = 0;
    double enviar_ms = 0;
    auto cronometrar = [&](const std::string& caminho, const std::string& corpo) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = cli.Post(caminho, cabecalhos(conta.acesso), corpo, "application/json");
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        if (!r || r->status != 200) {
            ++falhas;
            return std::string();
        }
        return r->body;
    };
    cronometrar("/rest/v1/rpc/sync_enviar", lote_de_voltas(conta, 200));
    enviar_ms = ms.back();
    for (int pagina = 0; pagina < 100; ++pagina) {
        std::string corpo =
            cronometrar("/rest/v1/rpc/sync_receber",
                        "{\"desde\":" + std::to_string(conta.cursor) + ",\"limite\":500}");
        auto v = json::ler(corpo);
        if (!v || !v->campo("ate")) break;
        recebidas += long(v->campo("mudancas")->itens.size());
        conta.cursor = v->campo("ate")->inteiro().value_or(conta.cursor);
        if (!v->campo("mais") || !v->campo("mais")->logico) break;
    }
    std::lock_guard g(medidas.m);
    medidas.ms.insert(medidas.ms.end(), ms.begin(), ms.end());
    medidas.enviar_ms.push_back(enviar_ms);
    medidas.pedidos += long(ms.size());
    medidas.mudancas += 200 + recebidas;
    medidas.falhas += falhas;
}

void BM_RodadasDeSync(benchmark::State& state) {
    const int contas = int(state.range(0));
    Medidas medidas;
    std::vector<std::unique_ptr<httplib::Client>> clientes;
    for (int i = 0; i < contas; ++i) {
        clientes.push_back(std::make_unique<httplib::Client>("127.0.0.1", g_srv->porta()));
        clientes.back()->set_keep_alive(true);
        clientes.back()->set_tcp_nodelay(true);
        clientes.back()->set_read_timeout(60, 0);
    }
    auto t0 = std::chrono::steady_clock::now();
    long rodadas = 0;
    for (auto _ : state) {
        std::vector<std::thread> ts;
        for (int i = 0; i < contas; ++i)
            ts.emplace_back([&, i] { rodada(g_contas[size_t(i)], *clientes[size_t(i)], medidas); });
        for (auto& t : ts) t.join();
        rodadas += contas;
    }
    g_rodadas_s[contas] =
        double(rodadas) /
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::sort(medidas.ms.begin(), medidas.ms.end());
    std::sort(medidas.enviar_ms.begin(), medidas.enviar_ms.end());
    auto pct_de = [](const std::vector<double>& v, double p) {
        if (v.empty()) return 0.0;
        return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
    };
    auto pct = [&](double p) { return pct_de(medidas.ms, p); };
    state.counters["enviar_p50_ms"] = pct_de(medidas.enviar_ms, 0.50);
    state.counters["enviar_p99_ms"] = pct_de(medidas.enviar_ms, 0.99);
    state.counters["pedidos_s"] =
        benchmark::Counter(double(medidas.pedidos), benchmark::Counter::kIsRate);
    state.counters["mudancas_s"] =
        benchmark::Counter(double(medidas.mudancas), benchmark::Counter::kIsRate);
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p95_ms"] = pct(0.95);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = medidas.ms.empty() ? 0.0 : medidas.ms.back();
    state.counters["falhas"] = double(medidas.falhas);
}

BENCHMARK(BM_RodadasDeSync)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(12)
    ->Iterations(kRodadas)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// --- attacks beside a legitimate client -------------------------------------------------------

// A server of its own on the program's cluster, answering on a thread until the object goes.
class Servico {
public:
    explicit Servico(const std::function<void(Config&)>& ajustar) {
        std::string modelo = (g_dados / "servico-XXXXXX").string();
        if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp falhou");
        Config cfg;
        cfg.banco = g_pg->conninfo();
        cfg.dados = std::filesystem::path(modelo) / "segredos";
        cfg.objetos = std::filesystem::path(modelo) / "objetos";
        cfg.iteracoes = 1000;
        cfg.diario = [](const std::string&) {};
        ajustar(cfg);
        s_ = std::make_unique<Servidor>(cfg);
        s_->iniciar();
        laco_ = std::thread([this] { s_->rodar(); });
    }
    ~Servico() {
        s_->parar();
        laco_.join();
    }
    Servidor& operator*() { return *s_; }
    Servidor* operator->() { return s_.get(); }

private:
    std::unique_ptr<Servidor> s_;
    std::thread laco_;
};

// The head of a request with the application's headers (the account's token when given, the
// publishable key otherwise) announcing a body of `comprimento` bytes; the connection closes after
// the answer.
std::string cabeca_de(const Servidor& srv, const std::string& caminho, std::size_t comprimento,
                      const std::string& token = "") {
    return "POST " + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + srv.chave_publica() +
           "\r\nAuthorization: Bearer " + (token.empty() ? srv.chave_publica() : token) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(comprimento) +
           "\r\nConnection: close\r\n\r\n";
}

// A connection to the server from a loopback address, -1 when none; with a receive buffer of
// `recepcao` bytes when given.
int conectar_de(const std::string& origem, const Servidor& srv, int recepcao = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (recepcao > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recepcao, sizeof recepcao);
    sockaddr_in a{}, d{};
    a.sin_family = d.sin_family = AF_INET;
    ::inet_pton(AF_INET, origem.c_str(), &a.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &d.sin_addr);
    d.sin_port = htons(std::uint16_t(srv.porta()));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends all of s; false when the connection would not take it.
bool enviar_tudo(int fd, const std::string& s) {
    return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size());
}

// One request on a connection of its own from a loopback address, closed after the answer: its
// status, 0 when none came within prazo_ms.
int pedir_de(const std::string& origem, Servidor& srv, const std::string& caminho,
             const std::string& corpo, const std::string& token = "", int prazo_ms = 60000) {
    const int fd = conectar_de(origem, srv);
    int status = 0;
    if (fd >= 0 && enviar_tudo(fd, cabeca_de(srv, caminho, corpo.size(), token) + corpo)) {
        std::string lido;
        char b[4096];
        pollfd p{fd, POLLIN, 0};
        while (lido.size() < 12 && ::poll(&p, 1, prazo_ms) > 0) {
            ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n <= 0) break;
            lido.append(b, std::size_t(n));
        }
        if (lido.size() >= 12 && lido.rfind("HTTP/1.", 0) == 0)
            status = std::atoi(lido.c_str() + 9);
    }
    if (fd >= 0) ::close(fd);
    return status;
}

double ms_desde(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// The i-th address of a flood: 60 to each /24 of 127.30.0.0/14, so the counters of every address
// are kept apart (a network of more addresses counts them together past a share).
std::string endereco_da_enchente(int i) {
    return "127." + std::to_string(30 + i / (60 * 256)) + "." + std::to_string(i / 60 % 256) + "." +
           std::to_string(i % 60 + 1);
}

void BM_CodigosDeMuitosEnderecos(benchmark::State& state) {
    constexpr int kEnchente = 56000, kMedidos = 2000, kLinhas = 32, kLegitimos = 20;
    Servico srv([](Config&) {});
    auto sondar = [&](int i) {
        return pedir_de(endereco_da_enchente(i), *srv, "/auth/v1/otp",
                        "{\"email\":\"ninguem" + std::to_string(i) + "@kart.example\"}");
    };
    // Runs requests [de, ate) of the flood on kLinhas threads; how many got no answer.
    auto enchente = [&](int de, int ate) {
        std::atomic<int> proximo{de}, sem{0};
        std::vector<std::thread> ts;
        for (int t = 0; t < kLinhas; ++t)
            ts.emplace_back([&] {
                for (int i; (i = proximo++) < ate;)
                    if (sondar(i) == 0) ++sem;
            });
        for (auto& t : ts) t.join();
        return sem.load();
    };
    int sem_resposta = enchente(0, kEnchente);
    std::vector<double> legitimo_ms;
    std::vector<int> legitimo_status;
    double medidos_s = 0;
    int rodada = 0;
    for (auto _ : state) {
        const int de = kEnchente + rodada * kMedidos;
        ++rodada;
        std::atomic<bool> fim{false};
        std::thread legitimo([&] {
            for (int k = 0; k < kLegitimos && !fim; ++k) {
                const auto t0 = std::chrono::steady_clock::now();
                legitimo_status.push_back(
                    pedir_de("127.29." + std::to_string(rodada) + "." + std::to_string(k + 1), *srv,
                             "/auth/v1/otp",
                             "{\"email\":\"piloto" + std::to_string(rodada) + "-" +
                                 std::to_string(k) + "@kart.example\",\"create_user\":true}"));
                legitimo_ms.push_back(ms_desde(t0));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const auto t0 = std::chrono::steady_clock::now();
        sem_resposta += enchente(de, de + kMedidos);
        medidos_s += ms_desde(t0) / 1000;
        fim = true;
        legitimo.join();
    }
    state.counters["enchente_pedidos_s"] = double(rodada * kMedidos) / medidos_s;
    state.counters["legitimo_p50_ms"] = percentil(legitimo_ms, 0.5);
    state.counters["legitimo_p90_ms"] = percentil(legitimo_ms, 0.9);
    state.counters["legitimo_200"] =
        double(std::count(legitimo_status.begin(), legitimo_status.end(), 200));
    state.counters["legitimo_n"] = double(legitimo_status.size());
    state.counters["sem_resposta"] = sem_resposta;
}

BENCHMARK(BM_CodigosDeMuitosEnderecos)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// One reservation of a new key, on a table already holding range(0) keys of a window still open.
void BM_ContagemReservaComTabelaCheia(benchmark::State& state) {
    Contagem c;
    const std::int64_t agora = 1000, janela = 900;
    long i = 0;
    for (; i < state.range(0); ++i) c.reservar({{"sonda:" + std::to_string(i), 30}}, agora, janela);
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.reservar({{"sonda:" + std::to_string(i++), 30}}, agora, janela));
    }
}

BENCHMARK(BM_ContagemReservaComTabelaCheia)
    ->Arg(10000)
    ->Arg(150000)
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

void BM_EntradaSobCargaDeSenhas(benchmark::State& state) {
    constexpr int kEnderecos = 24, kPorEndereco = 8, kSeguidas = 4;
    // The server's own defaults but for the client address's checks, which would stop each
    // attacking address after 100: the load must last while the legitimate client is measured.
    Servico srv([](Config& c) {
        c.limites.senhas_por_endereco = INT_MAX;
        c.limites.envios_por_endereco = INT_MAX;
    });
    // Every attacking connection its own account, and the legitimate client a few in turn (the
    // answers for an account checked more than 100 times from anywhere are held), made cheaply
    // and then given a password hash of the default cost.
    auto email = [](int a, int i) {
        return "senha" + std::to_string(a) + "-" + std::to_string(i) + "@kart.example";
    };
    for (int a = 0; a <= kEnderecos; ++a)
        for (int i = 0; i < kPorEndereco; ++i) conta_nova_em(*srv, email(a, i));
    {
        pqxx::connection c(g_pg->conninfo());
        pqxx::work w(c);
        w.exec_params("UPDATE contas SET senha_hash = $1 WHERE email LIKE 'senha%'",
                      cripto::senha_hash("senha123carga", Config{}.iteracoes));
        w.commit();
    }
    auto entrar = [&](const std::string& origem, const std::string& email) {
        return pedir_de(origem, *srv, "/auth/v1/token?grant_type=password",
                        "{\"email\":\"" + email + "\",\"password\":\"senha123carga\"}");
    };
    std::vector<double> legitimo_ms;
    int legitimo_falhas = 0;
    std::vector<int> servidas(kEnderecos, 0);
    int ataque_falhas = 0;
    for (auto _ : state) {
        // Each attacking connection signs in kSeguidas times in a row; while every one of them is
        // still at it, legitimate clients sign in one after the other, each from an address of
        // its own.
        std::atomic<int> acabadas{0}, respondidas{0};
        std::mutex m;
        std::vector<std::thread> ts;
        for (int a = 0; a < kEnderecos; ++a)
            for (int i = 0; i < kPorEndereco; ++i)
                ts.emplace_back([&, a, i] {
                    for (int k = 0; k < kSeguidas; ++k) {
                        const int st = entrar("127.0.21." + std::to_string(a + 1), email(a, i));
                        ++respondidas;
                        std::lock_guard g(m);
                        (st == 200 ? servidas[std::size_t(a)] : ataque_falhas)++;
                    }
                    ++acabadas;
                });
        // The first answers mean the queue is full.
        while (respondidas < kPorEndereco)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (acabadas == 0) {
            const auto t0 = std::chrono::steady_clock::now();
            const int n = int(legitimo_ms.size());
            const int st = entrar("127.0." + std::to_string(22 + n / 250) + "." +
                                      std::to_string(n % 250 + 1),
                                  email(kEnderecos, n % kPorEndereco));
            if (acabadas > 0) break;  // the load ended while it waited
            legitimo_ms.push_back(ms_desde(t0));
            if (st != 200) ++legitimo_falhas;
        }
        for (auto& t : ts) t.join();
    }
    state.counters["legitimo_p50_ms"] = percentil(legitimo_ms, 0.5);
    state.counters["legitimo_p90_ms"] = percentil(legitimo_ms, 0.9);
    state.counters["legitimo_n"] = double(legitimo_ms.size());
    state.counters["legitimo_falhas"] = legitimo_falhas;
    state.counters["ataque_servidas"] = std::accumulate(servidas.begin(), servidas.end(), 0);
    state.counters["ataque_menor_endereco"] = *std::min_element(servidas.begin(), servidas.end());
    state.counters["ataque_falhas"] = ataque_falhas;
}

BENCHMARK(BM_EntradaSobCargaDeSenhas)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The process's resident memory in MiB (the servers of this program run in it).
double memoria_residente_mib() {
    std::ifstream f("/proc/self/status");
    for (std::string linha; std::getline(f, linha);)
        if (linha.rfind("VmRSS:", 0) == 0) return std::atof(linha.c_str() + 6) / 1024;
    return 0;
}

// Slow bodies: 24 connections from 6 addresses each announce a sync batch of 8 MiB and send it at
// some 300 bytes a second, while a legitimate client from another address sends batches of
// 203 KiB one after the other; how many are taken (200) or refused (503), and in how long.
void BM_LoteAoLadoDeCorposLentos(benchmark::State& state) {
    constexpr int kConexoes = 24, kEnderecos = 6, kLegitimos = 5;
    constexpr std::size_t kAnunciado = std::size_t(8) << 20, kPedaco = 30;  // every 100 ms
    constexpr std::size_t kLote = std::size_t(203) << 10, kVoltas = 200;
    Servico srv([](Config&) {});
    Conta lento = conta_nova_em(*srv, "lento@kart.example");
    Conta legitimo = conta_nova_em(*srv, "lote@kart.example");
    // The track names padded so that kVoltas laps make a batch of kLote bytes.
    Conta ensaio;
    const std::size_t enchimento = (kLote - lote_de_voltas(ensaio, kVoltas).size()) / kVoltas;
    std::vector<double> legitimo_ms;
    std::vector<int> legitimo_status;
    std::atomic<int> encerradas{0};
    int sem_conexao = 0;
    double lote_kib = 0;
    for (auto _ : state) {
        std::vector<int> fds;
        for (int k = 0; k < kConexoes; ++k) {
            const int fd = conectar_de("127.0.41." + std::to_string(k % kEnderecos + 1), *srv);
            if (fd >= 0 && enviar_tudo(fd, cabeca_de(*srv, "/rest/v1/rpc/sync_enviar", kAnunciado,
                                                     lento.acesso) +
                                               "{\"mudancas\":["))
                fds.push_back(fd);
            else if (++sem_conexao; fd >= 0)
                ::close(fd);
        }
        std::atomic<bool> fim{false};
        std::thread ritmo([&] {
            const std::string pedaco(kPedaco, ' ');
            while (!fim) {
                for (int& fd : fds)
                    if (fd >= 0 && !enviar_tudo(fd, pedaco)) {
                        ::close(fd);
                        fd = -1;
                        ++encerradas;
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        // Every slow body announced and begun before the legitimate client comes.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (int k = 0; k < kLegitimos; ++k) {
            const std::string lote = lote_de_voltas(legitimo, kVoltas, enchimento);
            lote_kib = double(lote.size()) / 1024;
            const auto t0 = std::chrono::steady_clock::now();
            legitimo_status.push_back(pedir_de("127.0.42.1", *srv, "/rest/v1/rpc/sync_enviar",
                                               lote, legitimo.acesso, 30000));
            legitimo_ms.push_back(ms_desde(t0));
        }
        fim = true;
        ritmo.join();
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    const auto quantos = [&](int st) {
        return double(std::count(legitimo_status.begin(), legitimo_status.end(), st));
    };
    state.counters["legitimo_p50_ms"] = percentil(legitimo_ms, 0.5);
    state.counters["legitimo_p90_ms"] = percentil(legitimo_ms, 0.9);
    state.counters["legitimo_200"] = quantos(200);
    state.counters["legitimo_503"] = quantos(503);
    state.counters["legitimo_n"] = double(legitimo_status.size());
    state.counters["lote_kib"] = lote_kib;
    state.counters["lentos_encerrados"] = encerradas.load();
    state.counters["lentos_sem_conexao"] = sem_conexao;
}

BENCHMARK(BM_LoteAoLadoDeCorposLentos)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Unread answers: 600 requests from 30 addresses for a full sync page (some 7.7 MiB) whose
// answers are never read (a small receive buffer, never emptied), while a legitimate client signs
// up and signs in from addresses of its own; the process's resident memory before and at most.
void BM_EntradaAoLadoDeRespostasNaoLidas(benchmark::State& state) {
    constexpr int kPedidos = 600, kEnderecos = 30, kLegitimos = 4, kPrazoMs = 15000;
    Servico srv([](Config&) {});
    Conta pagina = conta_nova_em(*srv, "pagina@kart.example");
    conta_nova_em(*srv, "entrada@kart.example");
    {
        // 60 laps of some 128 KiB each: one page holds them all.
        httplib::Client cli("127.0.0.1", srv->porta());
        cli.set_read_timeout(60, 0);
        for (int k = 0; k < 4; ++k) {
            auto r = cli.Post("/rest/v1/rpc/sync_enviar", cabecalhos_de(*srv, pagina.acesso),
                              lote_de_voltas(pagina, 15, std::size_t(128) << 10),
                              "application/json");
            if (!r || r->status != 200) throw std::runtime_error("não consegui encher a página");
        }
    }
    const std::string corpo = "{\"desde\":0,\"limite\":500}";
    const std::string pedido =
        cabeca_de(*srv, "/rest/v1/rpc/sync_receber", corpo.size(), pagina.acesso) + corpo;
    std::vector<double> cadastro_ms, entrada_ms;
    int falhas = 0, sem_conexao = 0, novos = 0;
    double rss_antes = 0, rss_max = 0;
    for (auto _ : state) {
        rss_antes = memoria_residente_mib();
        std::atomic<double> maximo{rss_antes};
        std::vector<int> fds;
        for (int k = 0; k < kPedidos; ++k) {
            const int fd = conectar_de("127.0.43." + std::to_string(k % kEnderecos + 1), *srv, 4096);
            if (fd >= 0 && enviar_tudo(fd, pedido))
                fds.push_back(fd);
            else if (++sem_conexao; fd >= 0)
                ::close(fd);
        }
        std::atomic<bool> fim{false};
        std::thread medir([&] {
            while (!fim) {
                maximo = std::max(maximo.load(), memoria_residente_mib());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto inicio = std::chrono::steady_clock::now();
        for (int k = 0; k < kLegitimos && ms_desde(inicio) < 20000; ++k, ++novos) {
            auto t0 = std::chrono::steady_clock::now();
            const std::string email = "novo" + std::to_string(novos) + "@kart.example";
            if (pedir_de("127.0.44." + std::to_string(novos + 1), *srv, "/auth/v1/signup",
                         "{\"email\":\"" + email + "\",\"password\":\"senha123carga\"}", "",
                         kPrazoMs) != 200)
                ++falhas;
            cadastro_ms.push_back(ms_desde(t0));
            t0 = std::chrono::steady_clock::now();
            if (pedir_de("127.0.45." + std::to_string(novos + 1), *srv,
                         "/auth/v1/token?grant_type=password",
                         "{\"email\":\"entrada@kart.example\",\"password\":\"senha123carga\"}", "",
                         kPrazoMs) != 200)
                ++falhas;
            entrada_ms.push_back(ms_desde(t0));
        }
        fim = true;
        medir.join();
        rss_max = std::max(rss_max, maximo.load());
        for (int fd : fds) ::close(fd);
    }
    state.counters["cadastro_p50_ms"] = percentil(cadastro_ms, 0.5);
    state.counters["cadastro_p90_ms"] = percentil(cadastro_ms, 0.9);
    state.counters["entrada_p50_ms"] = percentil(entrada_ms, 0.5);
    state.counters["entrada_p90_ms"] = percentil(entrada_ms, 0.9);
    state.counters["legitimo_falhas"] = falhas;
    state.counters["rss_antes_mib"] = rss_antes;
    state.counters["rss_max_mib"] = rss_max;
    state.counters["sem_conexao"] = sem_conexao;
}

BENCHMARK(BM_EntradaAoLadoDeRespostasNaoLidas)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Many address groups, on the fair queue the workers take requests from (the password hash's
// places share it): an attacker keeps 256 requests waiting from range(0) groups in turn (each group
// sending again once all the others did; 60 to an IPv4 /24, or with range(1) all the /64s of one
// IPv6 /48) and a legitimate client sends its next request as soon as its last one is taken. A group that comes back past the groups whose turns
// are remembered must not go ahead of one served since. The wait is in the attacker's requests
// taken before the legitimate one; a request still waiting at the end counts its wait so far.
void BM_FilaComMuitosGrupos(benchmark::State& state) {
    const int grupos = int(state.range(0));
    const bool uma_rede = state.range(1) != 0;
    constexpr int kEsperando = 256, kTirados = 200000;
    const std::string legitimo = "127.0.50.1";
    const auto grupo = [&](int i) {
        i %= grupos;
        if (!uma_rede) return endereco_da_enchente(i);
        char g[24];
        std::snprintf(g, sizeof g, "v6:20010db80001%04x", unsigned(i));
        return std::string(g);
    };
    std::vector<double> esperas;
    long servidos = 0;
    for (auto _ : state) {
        FilaJusta<int> fila;  // the server's sizes
        fila.por(legitimo, -1);
        fila.tirar();
        int proximo = 0;
        for (int k = 0; k < kEsperando; ++k) fila.por(grupo(proximo++), 0);
        fila.por(legitimo, -1);
        long espera = 0;
        for (int k = 0; k < kTirados; ++k) {
            if (fila.tirar() < 0) {
                esperas.push_back(double(espera));
                ++servidos;
                espera = 0;
                fila.por(legitimo, -1);
            } else {
                ++espera;
                fila.por(grupo(proximo++), 0);
            }
        }
        esperas.push_back(double(espera));
    }
    state.counters["legitimo_servidos"] = double(servidos);
    state.counters["espera_p50"] = percentil(esperas, 0.5);
    state.counters["espera_p90"] = percentil(esperas, 0.9);
    state.counters["espera_max"] = percentil(esperas, 1.0);
    state.counters["tirados_s"] =
        benchmark::Counter(double(kTirados) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FilaComMuitosGrupos)
    ->Args({2048, 0})
    ->Args({8192, 0})
    ->Args({65536, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Runs a program with arguments (no shell) and returns its standard output.
std::string rodar(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int tubo[2];
    if (::pipe(tubo) != 0) return "";
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, tubo[1], 1);
    posix_spawn_file_actions_addclose(&acoes, tubo[0]);
    pid_t pid = 0;
    int r = posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    ::close(tubo[1]);
    std::string saida;
    char b[4096];
    for (ssize_t n; r == 0 && (n = ::read(tubo[0], b, sizeof b)) > 0;) saida.append(b, size_t(n));
    ::close(tubo[0]);
    int status = 0;
    if (r == 0) ::waitpid(pid, &status, 0);
    return saida;
}

// The same rounds run by pgbench with the sync statements; prints both rates and their ratio.
void comparar_com_pgbench() {
    {
        std::ifstream f(VELMORA_BANCADA "/servidor_sync_preparo.sql");
        std::stringstream ss;
        ss << f.rdbuf();
        pqxx::connection c(g_pg->conninfo());
        pqxx::work w(c);
        w.exec(ss.str());
        w.commit();
    }
    const char* env = std::getenv("VELMORA_PG_BIN");
    std::string pgbench =
        std::string(env && *env ? env : "/usr/lib/postgresql/15/bin") + "/pgbench";
    std::printf("\nrodadas de sync por segundo (enviar 200 mudanças + receber a página)\n");
    std::printf("%7s %12s %12s %8s\n", "contas", "servidor", "pgbench", "razão");
    for (const auto& [contas, servidor] : g_rodadas_s) {
        std::string n = std::to_string(contas);
        std::string saida = rodar({pgbench, "-n", "-M", "extended", "-c", n, "-j", n, "-t",
                                   std::to_string(kRodadas), "-f",
                                   VELMORA_BANCADA "/servidor_sync.sql", g_pg->conninfo()});
        std::smatch m;
        double tps = 0;
        if (std::regex_search(saida, m, std::regex("tps = ([0-9.]+) \\(without")))
            tps = std::stod(m[1]);
        if (tps <= 0) {
            std::printf("%7d %12.1f %12s %8s   (pgbench falhou: %s)\n", contas, servidor, "-", "-",
                        saida.substr(0, 200).c_str());
            continue;
        }
        std::printf("%7d %12.1f %12.1f %8.2f\n", contas, servidor, tps, servidor / tps);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    try {
        preparar(12);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "servidor_carga: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    try {
        comparar_com_pgbench();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "servidor_carga: pgbench: %s\n", e.what());
    }
    encerrar();
    return 0;
}
