// The first sync of a library through the backend stand-in on loopback, next to curl uploading
// the same bytes. A library of N sessions (default 1,000), each a 1 MB session file with its file
// and session records, is synchronised by the application's sync driver (core-planned cycle, HTTP
// through QNetworkAccessManager, core steps off the GUI thread) into a fresh account; the
// yardstick is one curl process uploading the same N files, one after another over one kept-alive
// connection, into another fresh account. Both times are wall time; the benchmark prints them
// with their throughput and ratio. The stand-in and its PostgreSQL cluster (fsync off, Unix
// socket) are started once; everything is on 127.0.0.1.
//
//     bench_cloud_sync [--sessoes=N] [benchmark flags]
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <pqxx/pqxx>
#include <regex>
#include <thread>

#include "cloud/CloudLogin.h"
#include "cloud/CloudSync.h"
#include "database/LocalDatabase.h"
#include "pg_local.hpp"
#include "kept.h"
#include "servidor.hpp"
#include "support/MemoryPasswordStore.h"

using namespace zavora;

namespace {

// Starts a server with its own database once per process and times two ways of sending it the same
// amount of random data. Both benchmarks reach it through stand(), which starts everything on
// first use, so config() and account() need no separate start call. Each benchmark prepares its
// account and files untimed, puts its own QElapsedTimer around the transfer and hands that figure
// to the benchmark library as manual time. The number of sessions is a global that main sets
// before the benchmarks run, and await() lets this plain code wait for coroutines.
constexpr qint64 kFileBytes = 1 << 20;
int g_sessions = 1000;

// Members are destroyed in reverse order of declaration, so the server goes before the database it
// was configured with.
struct Stand {
    std::unique_ptr<velmora::servidor::PgLocal> pg;
    std::unique_ptr<velmora::servidor::Servidor> server;
    std::thread loop;
    QTemporaryDir data;
    // The server is told to stop before the join, which would otherwise wait for rodar() to
    // return. A std::thread destroyed while joinable ends the program, so the join has to happen
    // here. The two tests cover a start-up that threw before the server or the thread was set.
    ~Stand() {
        if (server) server->parar();
        if (loop.joinable()) loop.join();
    }
};

Stand& stand() {
    static Stand& s = kept::keep(std::make_unique<Stand>());
    // A set server pointer marks the start as done, so later calls return the same running
    // instance. The database has to come first because its connection string goes into the
    // server's configuration.
    if (!s.server) {
        s.pg = std::make_unique<velmora::servidor::PgLocal>();
        velmora::servidor::Config cfg;
        cfg.banco = s.pg->conninfo();
        cfg.dados = (s.data.path() + "/segredos").toStdString();
        cfg.objetos = (s.data.path() + "/objetos").toStdString();
        cfg.iteracoes = 1000;
        s.server = std::make_unique<velmora::servidor::Servidor>(cfg);
        s.server->iniciar();
        s.loop = std::thread([&] { s.server->rodar(); });
        httplib::Client probe("127.0.0.1", s.server->porta());  // the loop answers before use
        // Any HTTP reply ends the wait, even an error status, because the result is false only
        // when no response came. The sleeps add up to at most 5 s (500 times 10 ms).
        for (int i = 0; i < 500 && !probe.Get("/"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return s;
}

// Both values come from the running server, so the first call here may also be the one that starts
// it.
CloudConfig config() {
    return {QUrl(QString::fromStdString(stand().server->base())),
            QString::fromStdString(stand().server->chave_publica())};
}

// Runs a nested event loop until the task ends, then returns its value or rethrows its exception.
// The loop keeps this thread's events flowing, which the Qt network calls inside a task depend on.
template <class T>
T await(QCoro::Task<T> task) {
    std::optional<T> out;
    std::exception_ptr error;
    // The lambda has a name because its coroutine reaches the captured variables through the
    // lambda object, which must outlive every suspension.
    auto body = [&]() -> QCoro::Task<void> {
        try {
            out.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
    };
    // quit() has no effect on a loop that is not yet running. A task that finished at once has
    // already set out or error, and entering exec() then would wait forever.
    QEventLoop loop;
    auto running = body().then([&] { loop.quit(); });
    if (!out && !error) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*out);
}

// A fresh confirmed account; its stored session text.
CloudSession account(const QString& tag) {
    static int n = 0;
    const QString email = QStringLiteral("%1-%2-%3@bench.example")
                              .arg(tag)
                              .arg(++n)
                              .arg(QCoreApplication::applicationPid());
    CloudLogin login(config(), std::make_shared<MemoryPasswordStore>());
    await(login.createAccount(email, "senha123bench"));
    // The confirmation code is taken straight from the server's table of outgoing mail, newest row
    // first, so no mailbox is needed. createAccount must have finished before this query, or the
    // row may not be there.
    pqxx::connection c(stand().pg->conninfo());
    pqxx::work w(c);
    const auto r =
        w.exec_params("SELECT corpo FROM saida_correio WHERE para = $1 ORDER BY id DESC LIMIT 1",
                      email.toStdString());
    std::smatch m;
    // The match keeps iterators into this string, so it must be a named variable that lives until
    // m.str() has been read. Without a row, or without six digits in a row, the code passed on is
    // empty.
    const std::string body = r.empty() ? "" : r[0][0].as<std::string>();
    std::regex_search(body, m, std::regex("[0-9]{6}"));
    return await(login.confirm(email, QString::fromStdString(m.str()), CodeKind::signUp));
}

// N session files of 1 MB under the root, with their session and file records.
void fill(const QString& root, LocalDatabase& db) {
    std::vector<LocalDatabase::Item> files, sessions;
    QByteArray bytes(kFileBytes, '\0');
    for (int i = 0; i < g_sessions; ++i) {
        // The buffer is filled as 32-bit words, 1,048,576 / 4 = 262,144 of them. New random bytes
        // for each file give each its own digest, so no two records share a key and no upload can
        // stand for another.
        auto* words = reinterpret_cast<quint32*>(bytes.data());
        QRandomGenerator::global()->fillRange(words, bytes.size() / 4);
        // Sessions are spread over 28 day folders: i = 29 gives day 1 + 29 % 28 = 2, hence
        // 2024-05-02/s_0029.xrz. The number in the name keeps paths unique within a folder.
        const QString rel = QStringLiteral("MyChron - Bench/2024-05-%1/s_%2.xrz")
                                .arg(1 + i % 28, 2, 10, QChar('0'))
                                .arg(i, 4, 10, QChar('0'));
        QDir(root).mkpath(QFileInfo(root + "/" + rel).path());
        QFile f(root + "/" + rel);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        const QString sha = LocalDatabase::sha256(bytes);
        // The digest is the file record's key and is repeated in the session record below, which
        // ties the two together along with the relative path.
        files.emplace_back(sha,
                           QStringLiteral(R"({"kind":"xrz","name":"%1","path":"%2","size":%3})")
                               .arg(QFileInfo(rel).fileName(), rel)
                               .arg(kFileBytes)
                               .toUtf8());
        sessions.emplace_back(
            QStringLiteral("4077#s_%1.xrz|01/05/2024|10:00|%2").arg(i).arg(kFileBytes),
            QStringLiteral(R"({"file":"%1","sha256":"%2"})").arg(rel, sha).toUtf8());
    }
    // Records are stored in two batches, once every file they name has been written.
    db.put(LocalDatabase::Collection::files, files);
    db.put(LocalDatabase::Collection::sessions, sessions);
}

void BM_FirstSync(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString root = dir.path();
        const CloudSession session = account("sync");
        auto db = LocalDatabase::open(root);
        fill(root, *db);
        auto store = std::make_shared<MemoryPasswordStore>();
        // The account's session text is stored under the server's base address before CloudSync is
        // built, so the driver can find a signed-in account in its store.
        store->set(session.text, config().base());
        CloudSync sync(db, root, config(), store);
        sync.setWatchers({std::make_shared<FakeNetworkReachability>(),
                          std::make_shared<FakeWakeSignal>(),
                          std::make_shared<FakeActivationSignal>()});
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const auto end = await(sync.cycle(std::nullopt));
        // The clock is read before the outcome is checked, so neither the check nor closing the
        // database counts.
        seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        // A cycle that returns nothing, ends in a state other than 0 or leaves changes pending
        // marks the run as failed, since its time would not describe a complete upload.
        if (!end || end->state != 0 || end->pending != 0) {
            state.SkipWithError("the sync did not end up to date");
        }
        LocalDatabase::close(root);
    }
    // A megabyte is 1,048,576 bytes here, so 1,000 sessions make exactly 1,000 MB, and 20 s would
    // be reported as 50 MB/s.
    const double megabytes = double(g_sessions) * kFileBytes / 1048576.0;
    state.counters["sessoes"] = g_sessions;
    state.counters["MB/s"] = megabytes / seconds;
    std::printf("sincronização: %d sessões (%.0f MB) em %.2f s, %.1f MB/s\n", g_sessions, megabytes,
                seconds, megabytes / seconds);
}

void BM_CurlUpload(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const CloudSession session = account("curl");
        QByteArray bytes(kFileBytes, '\0');
        // All the transfers are described in one configuration file, so that a single curl process
        // can perform them and reuse its connection.
        QFile cfg(dir.filePath("curl.conf"));
        cfg.open(QIODevice::WriteOnly);
        const QString key = config().anonKey;
        for (int i = 0; i < g_sessions; ++i) {
            auto* words = reinterpret_cast<quint32*>(bytes.data());
            QRandomGenerator::global()->fillRange(words, bytes.size() / 4);
            const QString file = dir.filePath(QStringLiteral("f%1").arg(i));
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            const QString sha = LocalDatabase::sha256(bytes);
            QString entry;
            if (i > 0) entry += "next\n";
            // Each "next" makes curl start over with fresh options, so the whole block, headers
            // included, is repeated per file. The "@" makes curl read the body from the file, and
            // data-binary sends it unaltered. The object's name is the digest under the user's id,
            // and the bearer token comes out of the session's JSON text.
            entry += QStringLiteral(
                         "url = \"%1/storage/v1/object/dash-arquivos/%2/%3\"\n"
                         "request = \"POST\"\n"
                         "data-binary = \"@%4\"\n"
                         "header = \"apikey: %5\"\n"
                         "header = \"Authorization: Bearer %6\"\n"
                         "header = \"Content-Type: application/octet-stream\"\n"
                         "header = \"x-upsert: false\"\n"
                         "output = \"/dev/null\"\n"
                         "silent\nfail\n")
                         .arg(config().base(), session.userID, sha, file, key,
                              QString(QJsonDocument::fromJson(session.text.toUtf8())
                                          .object()
                                          .value("acesso")
                                          .toString()));
            cfg.write(entry.toUtf8());
        }
        // Closing flushes the buffered entries; curl would otherwise read a truncated list.
        cfg.close();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        QProcess curl;
        curl.start("curl", {"--config", cfg.fileName()});
        // The -1 removes the default limit of 30 s, which a large library could exceed. Starting
        // the curl process is part of the measured time.
        curl.waitForFinished(-1);
        seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
            state.SkipWithError("curl failed");
    }
    const double megabytes = double(g_sessions) * kFileBytes / 1048576.0;
    state.counters["sessoes"] = g_sessions;
    state.counters["MB/s"] = megabytes / seconds;
    std::printf("curl (referência): %d arquivos (%.0f MB) em %.2f s, %.1f MB/s\n", g_sessions,
                megabytes, seconds, megabytes / seconds);
}

// One iteration is a whole library sent into a new account, so the count is fixed at 1. Manual
// time makes the report use the value given to SetIterationTime.
BENCHMARK(BM_FirstSync)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_CurlUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        // The prefix is 10 characters long. Text that is not a number converts to 0 and is raised
        // to 1, which keeps the library from being empty.
        if (a.startsWith("--sessoes=")) g_sessions = std::max(1, a.mid(10).toInt());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Called while app still exists, so that kept objects do not outlast the Qt application.
    kept::release();
    return 0;
}
