// The analysis as the pictures show it: a library in the picture's home folder holding three
// 30-minute sessions written by the fixture writer (the same files `mkfixture xrz OUT laps=30
// lap=60` makes, with their own drivers, dates and lap times: an out lap from the pits, 28 timed
// laps around a minute and an in lap on the kart track), imported the way "Importar sessões…" imports them, a
// downloads store over it and the analysis model the screens share.
//
//     auto fx = std::make_unique<telas::AnalysisFixture>(ctx);
//     fx->open(2);  // the first session, and the second compared with it
//     auto* screen = new AnalysisView(fx->store(), fx->state(), ctx.settings, nullptr);
//     return telas::hostFixture(std::move(fx), screen);
//
// Opening reads the sessions on the calling thread (the model's own reader, without the event
// loop), so a picture shows the opened analysis at once; each file is read once per process and
// the result reused by every later picture. The laps shown are the ones an open selects (the two
// fastest of the first session, the best of the compared one).
//
// Limits: pictures only (it throws when the library cannot be written); the library folder is
// removed with the home folder by the picture program.
#pragma once

#include <QList>
#include <QWidget>
#include <memory>

#include "Telas.h"
#include "library/DatabaseEntry.h"

namespace zavora {
class AnalysisState;
class DownloadsStore;
}  // namespace zavora

namespace zavora::telas {

class AnalysisFixture {
public:
    explicit AnalysisFixture(Context& ctx);
    ~AnalysisFixture();

    DownloadsStore& store() const { return *m_store; }
    AnalysisState& state() const { return *m_state; }
    // The library's sessions, newest first (as the store lists them).
    QList<DatabaseEntry> entries() const;

    // Opens the `count` newest sessions (0, 1 or 2: the second is compared with the first).
    void open(int count);

private:
    QString m_root;
    std::unique_ptr<DownloadsStore> m_store;
    std::unique_ptr<AnalysisState> m_state;
};

// A widget showing `content` that keeps the fixture alive as long as it lives (the content goes
// first, then the model, then the store).
std::unique_ptr<QWidget> hostFixture(std::unique_ptr<AnalysisFixture> fixture, QWidget* content);

}  // namespace zavora::telas
