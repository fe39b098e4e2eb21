// An analysis open on a small synthetic session for the charts card and notes tests: a library
// over a temporary folder, a model with its own settings and fake clock, and one session of
// timed laps on the model tests' rounded square, opened from a library row (so its laps take
// notes). `key(i)` is the i-th lap of the session.
#pragma once

#include <QSignalSpy>
#include <QTest>

#include "analysis_model/ModelHelpers.h"

namespace zavora::test {

struct ChartsBench {
    TempLibrary library;
    Model model;
    DatabaseEntry entry = row(QStringLiteral("4242"), QStringLiteral("a_0001.xrz"));
    std::vector<XRKLap> laps;

    explicit ChartsBench(int lapCount = 3, bool fromLibrary = true) {
        model->setDatabase(library.db.get());
        AnalysisData data = squareData(timedLaps(lapCount));
        laps = data.laps();
        model->show(std::move(data),
                    fromLibrary ? std::optional<DatabaseEntry>(entry) : std::nullopt);
    }
    LapKey key(std::size_t i) const { return {0, laps.at(i).number}; }
    AnalysisState& state() { return *model; }
    Settings& settings() { return *model.settings; }

    static LapNote note(const LapKey& k, double time, const QString& channel,
                        const QString& text) {
        return LapNote{QUuid::createUuid(), k.n, time, channel, text};
    }
    // A note `into` seconds into lap `i`, stored in the library.
    LapNote add(std::size_t i, double into, const QString& channel, const QString& text) {
        const LapNote n = note(key(i), laps.at(i).start + into, channel, text);
        model->saveNote(key(i), n);
        return n;
    }
};

}  // namespace zavora::test
