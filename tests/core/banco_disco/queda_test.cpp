// Crashes and failed appends. A child process applies a fixed sequence of multi-record changes,
// reporting each acknowledged one through a pipe, and is killed with SIGKILL at a random moment;
// the reopened folder must equal the model after exactly the acknowledged changes, or after one
// more (the change in flight may have reached the journal before its acknowledgement). Stamps are
// given per change and far apart, so the model is deterministic to the byte.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "pasta.h"

namespace {

using namespace teste;

constexpr int kGrupos = 12;
constexpr int kPorGrupo = 4;

// Change i: rewrite one group whole, or delete it, or set a meta value, or confirm a change.
Res<disco::Feito<int>> mudanca(Banco& b, int i) {
    std::mt19937 rng(static_cast<unsigned>(i) * 2654435761u);
    const int g = static_cast<int>(rng() % kGrupos);
    const int tipo = static_cast<int>(rng() % 10);
    const std::int64_t t = std::int64_t(i) * 1000;
    disco::Feito<int> f{0, {}};
    const std::string col = g % 3 == 0 ? "_local" : "grupos";
    if (tipo < 6) {
        const std::string carga(static_cast<std::size_t>(rng() % 20000), 'k');
        for (int k = 0; k < kPorGrupo; ++k) {
            const std::string json = "{\"mudanca\":" + std::to_string(i) + ",\"carga\":\"" + carga +
                                     "\",\"k\":" + std::to_string(k) + "}";
            auto e = b.gravar(col, std::to_string(g) + "-" + std::to_string(k), json, double(k), t);
            if (!e.ok()) return nucleo::util::err(e.error());
            if (*e) f.entradas.push_back(**e);
        }
    } else if (tipo < 8) {
        for (int k = 0; k < kPorGrupo; ++k) {
            if (auto e = b.apagar(col, std::to_string(g) + "-" + std::to_string(k), t)) {
                f.entradas.push_back(*e);
            }
        }
    } else if (tipo < 9) {
        if (auto e = b.definir_meta("m" + std::to_string(g), std::to_string(i))) {
            f.entradas.push_back(*e);
        }
    } else {
        for (const auto& m : b.pendentes(3)) {
            if (auto e = b.confirmar(m.colecao, m.id, m.seq)) f.entradas.push_back(*e);
        }
    }
    return f;
}

// Child: from change `desde` on, apply and report each acknowledged number; never returns.
[[noreturn]] void filho(const std::string& pasta, int desde, int fd) {
    if (!disco::abrir_pasta(pasta).ok()) ::_exit(3);
    for (int i = desde;; ++i) {
        auto r = disco::com(pasta, [i](Banco& b) { return mudanca(b, i); });
        if (!r.ok()) ::_exit(4);
        if (::write(fd, &i, sizeof i) != sizeof i) ::_exit(5);
    }
}

TEST(Queda, KilledWriterLosesNothingAcknowledgedAndHalfAppliesNothing) {
    PastaTemp t;
    std::mt19937 rng(4242);
    int feitas = 0;  // changes known to be in the folder
    Banco modelo;  // the database after `feitas` changes
    bool compactou = false;
    for (int rodada = 0; rodada < 12 || (!compactou && rodada < 60); ++rodada) {
        int canal[2];
        ASSERT_EQ(::pipe(canal), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(canal[0]);
            filho(t.pasta(), feitas + 1, canal[1]);
        }
        ::close(canal[1]);
        // Let a random number of changes be acknowledged, then kill at a random moment.
        const int alvo = feitas + 3 + static_cast<int>(rng() % 25);
        int ultimo = feitas, n = 0;
        while (ultimo < alvo && ::read(canal[0], &n, sizeof n) == sizeof n) ultimo = n;
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 5000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "o filho saiu com " << WEXITSTATUS(status);
        while (::read(canal[0], &n, sizeof n) == sizeof n) ultimo = n;
        ::close(canal[0]);

        ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
        const auto agora = imagem(t.pasta());
        disco::fechar(t.pasta());
        // The model after exactly the acknowledged changes, or after one more.
        Banco proximo = modelo;
        for (int i = feitas + 1; i <= ultimo; ++i) (void)mudanca(proximo, i);
        if (agora == disco::exportar(proximo)) {
            feitas = ultimo;
        } else {
            (void)mudanca(proximo, ultimo + 1);
            ASSERT_EQ(agora, disco::exportar(proximo))
                << "rodada " << rodada << ", confirmada " << ultimo;
            feitas = ultimo + 1;
        }
        modelo = std::move(proximo);
        compactou = compactou || fs::exists(t.arquivo("banco.zvdb"));
    }
    EXPECT_GT(feitas, 0);
    EXPECT_TRUE(compactou) << "nenhuma compactação aconteceu durante as quedas";
}

// Child: a few changes, then a file-size limit that makes the next append fail half-way, then
// the limit lifted and one more change. Exit code 0 when every expectation held.
[[noreturn]] void filho_disco_cheio(const std::string& pasta) {
    ::signal(SIGXFSZ, SIG_IGN);
    if (!disco::abrir_pasta(pasta).ok()) ::_exit(10);
    for (int i = 0; i < 3; ++i) {
        if (!por(pasta, "c", "a" + std::to_string(i), "{\"v\":1}", 10).ok()) ::_exit(11);
    }
    const auto antes = tamanho(pasta + "/banco.diario");
    std::uint64_t seq_antes = 0;
    {
        std::lock_guard<std::mutex> g(disco::trava_abertos());
        seq_antes = disco::achar(pasta)->banco.seq();
    }
    struct rlimit lim = {static_cast<rlim_t>(antes + 20), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(12);
    auto r = por(pasta, "c", "grande", "{\"v\":\"" + std::string(500, 'x') + "\"}", 20);
    if (r.ok() || r.error().tipo != Erro::Tipo::Disco) ::_exit(13);
    if (tamanho(pasta + "/banco.diario") != antes) ::_exit(14);
    lim.rlim_cur = RLIM_INFINITY;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(15);
    {
        std::lock_guard<std::mutex> g(disco::trava_abertos());
        if (disco::achar(pasta)->banco.registro("c", "grande")) ::_exit(16);
    }
    if (!por(pasta, "c", "depois", "{}", 30).ok()) ::_exit(17);
    std::lock_guard<std::mutex> g(disco::trava_abertos());
    const auto* b = &disco::achar(pasta)->banco;
    // The failed change's number is not handed out again.
    if (b->fila().at({"c", "depois"}) != seq_antes + 2) ::_exit(18);
    ::_exit(0);
}

TEST(Queda, FailedAppendLeavesNoTornBytesAndLaterChangesSurvive) {
    PastaTemp t;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) filho_disco_cheio(t.pasta());
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(disco::abrir_pasta(t.pasta()).ok());
    auto r = disco::consultar(t.pasta(), [](const Banco& b) {
        return std::make_tuple(b.contagem("c"), b.ler("c", "grande").has_value(),
                               b.ler("c", "depois").has_value());
    });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::get<0>(*r), 4u);
    EXPECT_FALSE(std::get<1>(*r));
    EXPECT_TRUE(std::get<2>(*r));
}

}  // namespace
