// The record database beside SQLite. A put with its data sync (one journal append and one
// fdatasync) against SQLite writing the same row in its own transaction with synchronous=FULL
// (WAL, one sync per commit, and the default rollback journal); the cost of a put in memory at
// 1k and 100k records (it should not grow with the database); opening a folder of 100k records.
// Folders live under the temporary directory (set TMPDIR to measure another disk).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "banco/disco/abertos.h"
#include "banco/disco/codigo.h"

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

}  // namespace

BENCHMARK(BancoPutSync)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SqlitePutSyncWal)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SqlitePutSyncRollback)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BancoPutMemoria)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BancoAbrir)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
