// Builders for the analysis model tests: synthetic sessions driven on a rounded square (real core
// traces, alignment and maps), library rows, a library over a temporary folder, and a model with
// its own settings file and a fake clock. A reader that hands out prepared sessions lets a test
// decide when each open finishes.
#pragma once

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>
#include <deque>
#include <memory>

#include "../../core/trace/synthetic.h"
#include "analysis/AnalysisData.h"
#include "analysis/model/AnalysisState.h"
#include "library/SessionDatabase.h"
#include "support/Clock.h"
#include "support/Settings.h"

namespace zavora::test {

struct LapSpec {
    XRKLap::Kind kind = XRKLap::Kind::timed;
    double extra = 0;  // seconds added to the natural lap duration (moves the lap's end)
};

// The rounded square every synthetic session drives: 4 × (150 + 31.4) m ≈ 725.7 m, 20 m/s.
inline const synth::Path& square() {
    static const synth::Path p = synth::rounded_square(150, 20);
    return p;
}

inline XRKSession squareSession(const std::vector<LapSpec>& laps, double dx = 0, double dy = 0,
                                const QString& track = QStringLiteral("Kartódromo")) {
    const synth::Session s = synth::drive(square(), static_cast<int>(laps.size()), 20, 10, dx, dy);
    XRKSession out;
    out.track = track;
    out.driver = QStringLiteral("Piloto do arquivo");
    out.date = QStringLiteral("16/12/2026");
    out.time = QStringLiteral("14:05:00");
    for (const auto& f : s.gps) out.gps.emplace_back(f.t, f.lat, f.lon, 20.0);
    for (std::size_t i = 0; i < s.laps.size(); ++i) {
        const auto& l = s.laps[i];
        out.laps.push_back({l.number, l.start, l.end + laps[i].extra, laps[i].kind});
    }
    out.channels = Telemetry::gpsChannels(out.gps);
    return out;
}

inline AnalysisData squareData(const std::vector<LapSpec>& laps, double dx = 0, double dy = 0,
                               std::optional<GPSSample> origin = std::nullopt,
                               std::set<std::int64_t> excluded = {}) {
    return AnalysisData(squareSession(laps, dx, dy), origin, std::move(excluded));
}

inline std::vector<LapSpec> timedLaps(int n) { return std::vector<LapSpec>(std::size_t(n)); }

inline DatabaseEntry row(const QString& device, const QString& file,
                         const QString& time = QStringLiteral("14:32:10"), qint64 size = 1000) {
    DatabaseEntry e;
    e.deviceID = device;
    e.deviceName = QStringLiteral("Dash ") + device;
    e.session.fileName = file;
    e.session.size = size;
    e.session.date = QStringLiteral("16/12/2026");
    e.session.time = time;
    e.record.session = e.session;
    e.fileExists = true;
    return e;
}

// A library (session tags, maps, math channels) over a folder of its own, kept in
// "database.json".
struct TempLibrary {
    QTemporaryDir dir;
    std::unique_ptr<SessionDatabase> db =
        std::make_unique<SessionDatabase>(SessionStorage(dir.path()), nullptr);
};

// A model with its own settings file and a fake clock.
struct Model {
    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<Settings> settings =
        std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
    std::unique_ptr<AnalysisState> state;

    explicit Model(AnalysisLayout::Storage storage = AnalysisLayout::Storage::persistent)
        : state(std::make_unique<AnalysisState>(*settings, clock, storage)) {}
    AnalysisState* operator->() { return state.get(); }
    AnalysisState& operator*() { return *state; }
};

// Runs the event loop until `done` holds (at most a few seconds of real time for file reads).
template <class F>
bool spinUntil(F done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A reader whose opens finish when the test says so: each read awaits a promise that
// `finish(i)` fulfils; the open then resumes from the event loop, never inline.
class ScriptedReader {
public:
    struct Call {
        DatabaseEntry entry;
        std::optional<GPSSample> origin;
        QList<MathChannel> math;
        QPromise<AnalysisRead> promise;
    };

    AnalysisState::Reader reader() {
        return [this](DatabaseEntry entry, std::optional<GPSSample> origin,
                      QList<MathChannel> math) { return read(entry, origin, math); };
    }

    void finish(std::size_t i, AnalysisRead result) {
        Call& c = *calls.at(i);
        c.promise.addResult(std::move(result));
        c.promise.finish();
    }

    std::deque<std::shared_ptr<Call>> calls;

private:
    QCoro::Task<AnalysisRead> read(DatabaseEntry entry, std::optional<GPSSample> origin,
                                   QList<MathChannel> math) {
        auto call = std::make_shared<Call>();
        call->entry = entry;
        call->origin = origin;
        call->math = math;
        call->promise.start();
        QFuture<AnalysisRead> future = call->promise.future();
        calls.push_back(call);
        AnalysisRead result = co_await future;
        co_return result;
    }
};

inline AnalysisRead success(AnalysisData d) {
    AnalysisRead r;
    r.data = std::move(d);
    return r;
}

inline AnalysisRead failure(const QString& text) {
    AnalysisRead r;
    r.error = text;
    return r;
}

// Laps of a session: out lap, two timed laps (the second half a second longer), in lap.
inline std::vector<LapSpec> fourLaps() {
    using Kind = XRKLap::Kind;
    return {{Kind::out, 0}, {Kind::timed, 0}, {Kind::timed, 0.5}, {Kind::in, 0}};
}

// The colour the library keeps for a session's lap, if any.
inline std::optional<QString> storedColor(SessionDatabase& db, const QString& session,
                                          qint64 lap) {
    const auto t = db.tags().value(session);
    if (!t.lapColors) return std::nullopt;
    const auto it = t.lapColors->constFind(QString::number(lap));
    if (it == t.lapColors->cend()) return std::nullopt;
    return *it;
}

// The library's look-up for a restore over a fixed list: the entries whose id is asked for.
inline AnalysisState::EntryLookup lookupIn(QList<DatabaseEntry> entries) {
    return [entries = std::move(entries)](const QSet<QString>& ids) {
        QList<DatabaseEntry> named;
        for (const DatabaseEntry& e : entries)
            if (ids.contains(e.id())) named.append(e);
        return named;
    };
}

}  // namespace zavora::test
