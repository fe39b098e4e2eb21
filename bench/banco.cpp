// The record database beside SQLite. A put with its data sync (one journal append and one
// fdatasync) against SQLite writing the same row in its own transaction with synchronous=FULL
// (WAL, one sync per commit, and the default rollback journal); the cost of a put in memory at
// 1k and 100k records (it should not grow with the database); opening a folder of 100k records.
// Folders live under the temporary directory (set TMPDIR to measure another disk).
//
// Goals, each beside its yardstick in the same run:
//   PutComCompactacao/100000 and /300000: the mean put over a run long enough for the journal to
//     be folded into the snapshot at least twice, at most 1.0x SQLite (WAL, synchronous=FULL)
//     putting the same rows in the same loop (x_sqlite); the worst single put (the one that
//     compacts) at most 150 ms at 100k records (worst_ms);
//   Compactar/100000: one compaction beside the floor of writing and syncing the same bytes;
//   AbrirSo/100000: opening a folder of 100k records at most 50 ms, beside the floor of reading
//     its snapshot and checking its hash (which the format requires of any open); AbrirFresco the
//     same in a fresh process, as the application opens its library when it starts.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "banco/disco/abertos.h"
#include "banco/disco/codigo.h"
#include "banco/disco/formato.h"
#include "fresh.h"
#include "yardstick.h"

namespace {

namespace fs = std::filesystem;
using namespace nucleo::banco;

std::string registro(std::int64_t i) {
    return "{\"nome\":\"Piloto " + std::to_string(i) +
           "\",\"equipe\":\"Equipe Norte\",\"numero\":" + std::to_string(i % 100) +
           ",\"categoria\":\"Júnior\",\"notas\":\"kart leve, pneus novos, chassi revisado\"}";
}

std::string pasta_nova(const char* nome) {
    std::string modelo = (fs::temp_directory_path() / (std::string(nome) + "-XXXXXX")).string();
    return ::mkdtemp(modelo.data());
}

// A folder holding a snapshot of n records.
std::string pasta_com(std::int64_t n) {
    const std::string raiz = pasta_nova("velmora-bench");
    const std::string pasta = raiz + "/banco";
    fs::create_directories(pasta);
    Banco b;
    for (std::int64_t i = 0; i < n; ++i) {
        (void)b.gravar("pilotos", "p" + std::to_string(i), registro(i), {}, 1000 + i);
    }
    const auto img = disco::exportar(b);
    std::ofstream(pasta + "/banco.zvdb", std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    return pasta;
}

Res<std::uint32_t> put(const std::string& chave, std::int64_t i) {
    return disco::com(chave, [&](Banco& b) -> Res<disco::Feito<std::uint32_t>> {
        auto e = b.gravar("pilotos", "novo" + std::to_string(i % 5000), registro(i), {}, i);
        if (!e.ok()) return nucleo::util::err(e.error());
        disco::Feito<std::uint32_t> f{0, {}};
        if (*e) f.entradas.push_back(std::move(**e));
        f.valor = static_cast<std::uint32_t>(f.entradas.size());
        return f;
    });
}

void BancoPutSync(benchmark::State& state) {
    const std::string pasta = pasta_com(state.range(0));
    if (!disco::abrir_pasta(pasta).ok()) state.SkipWithError("não abriu");
    std::int64_t i = 0;
    for (auto _ : state) {
        if (!put(pasta, ++i).ok()) state.SkipWithError("put falhou");
    }
    disco::fechar(pasta);
    fs::remove_all(fs::path(pasta).parent_path());
}

void BancoPutMemoria(benchmark::State& state) {
    const std::string pasta = pasta_com(state.range(0));
    std::ifstream f(pasta + "/banco.zvdb", std::ios::binary);
    std::vector<std::uint8_t> img((std::istreambuf_iterator<char>(f)),
                                  std::istreambuf_iterator<char>());
    (void)disco::abrir_memoria("bench", std::span<const std::uint8_t>(img));
    std::int64_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(put("bench", ++i));
    disco::fechar("bench");
    fs::remove_all(fs::path(pasta).parent_path());
}

void BancoAbrir(benchmark::State& state) {
    const std::string pasta = pasta_com(state.range(0));
    for (auto _ : state) {
        if (!disco::abrir_pasta(pasta).ok()) state.SkipWithError("não abriu");
        disco::fechar(pasta);
    }
    fs::remove_all(fs::path(pasta).parent_path());
}

void SqlitePutSync(benchmark::State& state, const char* modo) {
    const std::string raiz = pasta_nova("velmora-sqlite");
    sqlite3* db = nullptr;
    sqlite3_open((raiz + "/banco.db").c_str(), &db);
    sqlite3_exec(db, (std::string("PRAGMA journal_mode=") + modo).c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE registros (colecao TEXT, id TEXT, json TEXT, t INTEGER, "
                 "PRIMARY KEY (colecao, id))",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO registros VALUES ('pilotos', ?, ?, ?)", -1, &ins,
                       nullptr);
    auto gravar = [&](const std::string& id, const std::string& json, std::int64_t t) {
        sqlite3_bind_text(ins, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, json.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 3, t);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    };
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (std::int64_t i = 0; i < state.range(0); ++i)
        gravar("p" + std::to_string(i), registro(i), i);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    std::int64_t i = 0;
    for (auto _ : state) {
        ++i;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        gravar("novo" + std::to_string(i % 5000), registro(i), i);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
    fs::remove_all(raiz);
}

void SqlitePutSyncWal(benchmark::State& state) { SqlitePutSync(state, "WAL"); }
void SqlitePutSyncRollback(benchmark::State& state) { SqlitePutSync(state, "DELETE"); }

// SQLite in WAL mode with synchronous=FULL, holding n rows, putting the same rows as put().
struct Sqlite {
    std::string raiz = pasta_nova("velmora-sqlite");
    sqlite3* db = nullptr;
    sqlite3_stmt* ins = nullptr;

    explicit Sqlite(std::int64_t n) {
        sqlite3_open((raiz + "/banco.db").c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_exec(db,
                     "CREATE TABLE registros (colecao TEXT, id TEXT, json TEXT, t INTEGER, "
                     "PRIMARY KEY (colecao, id))",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO registros VALUES ('pilotos', ?, ?, ?)", -1,
                           &ins, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (std::int64_t i = 0; i < n; ++i) gravar("p" + std::to_string(i), registro(i), i);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~Sqlite() {
        sqlite3_finalize(ins);
        sqlite3_close(db);
        fs::remove_all(raiz);
    }
    void gravar(const std::string& id, const std::string& json, std::int64_t t) {
        sqlite3_bind_text(ins, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, json.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(ins, 3, t);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    void put(std::int64_t i) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        gravar("novo" + std::to_string(i % 5000), registro(i), i);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
};

std::uint64_t tamanho_de(const std::string& arquivo) {
    std::error_code e;
    const auto n = fs::file_size(arquivo, e);
    return e ? 0 : n;
}

// A long run of puts, ours and SQLite's alternately: the mean of each (compactions included),
// the worst single put of each, and how many compactions happened (the journal emptied).
void BancoPutComCompactacao(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::string pasta = pasta_com(n);
    if (!disco::abrir_pasta(pasta).ok()) state.SkipWithError("não abriu");
    Sqlite lite(n);
    std::vector<double> nosso, deles;
    std::int64_t i = 0;
    int compactacoes = 0;
    std::uint64_t diario = tamanho_de(pasta + "/banco.diario");
    for (auto _ : state) {
        ++i;
        auto t0 = std::chrono::steady_clock::now();
        if (!put(pasta, i).ok()) state.SkipWithError("put falhou");
        const double a = yardstick::seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        lite.put(i);
        const double b = yardstick::seconds_since(t0);
        state.SetIterationTime(a);
        nosso.push_back(a);
        deles.push_back(b);
        const std::uint64_t agora = tamanho_de(pasta + "/banco.diario");
        if (agora < diario) ++compactacoes;
        diario = agora;
    }
    auto media = [](const std::vector<double>& v) {
        double t = 0;
        for (double x : v) t += x;
        return v.empty() ? 0 : t / static_cast<double>(v.size());
    };
    state.counters["mean_us"] = media(nosso) * 1e6;
    state.counters["sqlite_mean_us"] = media(deles) * 1e6;
    state.counters["x_sqlite"] = media(nosso) / media(deles);
    state.counters["worst_ms"] = *std::max_element(nosso.begin(), nosso.end()) * 1e3;
    state.counters["sqlite_worst_ms"] = *std::max_element(deles.begin(), deles.end()) * 1e3;
    state.counters["median_us"] = yardstick::median(nosso) * 1e6;
    state.counters["compactions"] = compactacoes;
    disco::fechar(pasta);
    fs::remove_all(fs::path(pasta).parent_path());
}

// Writing `n` bytes to a new file and syncing it: what any compaction of that size must spend.
double piso_escrita(const std::string& pasta, std::size_t n) {
    std::vector<std::uint8_t> bytes(std::size_t{1} << 20, 'x');
    const std::string arq = pasta + "/piso.tmp";
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = ::open(arq.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (std::size_t feito = 0; feito < n;) {
        const std::size_t k = std::min(bytes.size(), n - feito);
        if (::write(fd, bytes.data(), k) != static_cast<ssize_t>(k)) break;
        feito += k;
    }
    ::fdatasync(fd);
    ::close(fd);
    const double s = yardstick::seconds_since(t0);
    ::unlink(arq.c_str());
    return s;
}

void BancoCompactar(benchmark::State& state) {
    const std::string pasta = pasta_com(state.range(0));
    if (!disco::abrir_pasta(pasta).ok()) state.SkipWithError("não abriu");
    const std::size_t tamanho = tamanho_de(pasta + "/banco.zvdb");
    std::vector<double> piso;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> g(disco::trava_abertos());
            disco::Aberto* a = disco::achar(pasta);
            if (!a->disco->compactar(a->banco).ok()) state.SkipWithError("não compactou");
        }
        state.SetIterationTime(yardstick::seconds_since(t0));
        piso.push_back(piso_escrita(pasta, tamanho));
    }
    state.counters["floor_ms"] = yardstick::median(piso) * 1e3;
    state.counters["snapshot_MiB"] = static_cast<double>(tamanho) / (1 << 20);
    disco::fechar(pasta);
    fs::remove_all(fs::path(pasta).parent_path());
}

// Reading the snapshot and checking its hash: what any open of this format must spend.
double piso_abertura(const std::string& arquivo) {
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = ::open(arquivo.c_str(), O_RDONLY);
    const auto n = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
    std::unique_ptr<std::uint8_t[]> img(new std::uint8_t[n]);
    std::size_t feito = 0;
    while (feito < n) {
        const ssize_t k = ::pread(fd, img.get() + feito, n - feito, static_cast<off_t>(feito));
        if (k <= 0) break;
        feito += static_cast<std::size_t>(k);
    }
    ::close(fd);
    benchmark::DoNotOptimize(disco::fnv1a(img.get() + 12, n - 12));
    return yardstick::seconds_since(t0);
}

void BancoAbrirSo(benchmark::State& state) {
    const std::string pasta = pasta_com(state.range(0));
    std::vector<double> piso;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!disco::abrir_pasta(pasta).ok()) state.SkipWithError("não abriu");
        state.SetIterationTime(yardstick::seconds_since(t0));
        disco::fechar(pasta);
        piso.push_back(piso_abertura(pasta + "/banco.zvdb"));
    }
    state.counters["floor_ms"] = yardstick::median(piso) * 1e3;
    state.counters["snapshot_MiB"] =
        static_cast<double>(tamanho_de(pasta + "/banco.zvdb")) / (1 << 20);
    fs::remove_all(fs::path(pasta).parent_path());
}

// Opening in a fresh process, as the application does when it starts: every node and block the
// open builds is fresh memory.
const fresh::Register kAbrir("abrir", [](const std::vector<std::string>& a) {
    const auto t0 = fresh::start();
    if (!disco::abrir_pasta(a[0]).ok()) std::abort();
    return yardstick::seconds_since(t0);
});

void BancoAbrirFresco(benchmark::State& state) {
    const std::string pasta = pasta_com(state.range(0));
    std::vector<double> secs, peak, piso;
    for (auto _ : state) {
        const auto r = fresh::spawn("abrir", {pasta});
        state.SetIterationTime(r.seconds);
        secs.push_back(r.seconds);
        peak.push_back(r.peak_mib);
        piso.push_back(piso_abertura(pasta + "/banco.zvdb"));
    }
    state.counters["ms"] = yardstick::median(secs) * 1e3;
    state.counters["floor_ms"] = yardstick::median(piso) * 1e3;
    state.counters["peak_MiB"] = yardstick::median(peak);
    fs::remove_all(fs::path(pasta).parent_path());
}

}  // namespace

BENCHMARK(BancoAbrirFresco)
    ->Arg(100000)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BancoPutComCompactacao)
    ->Arg(100000)
    ->Arg(300000)
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BancoCompactar)
    ->Arg(100000)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BancoAbrirSo)->Arg(100000)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BancoPutSync)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SqlitePutSyncWal)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SqlitePutSyncRollback)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BancoPutMemoria)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BancoAbrir)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
int main(int argc, char** argv) { return fresh::main(argc, argv); }
