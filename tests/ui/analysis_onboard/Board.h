// What the onboard card tests stand on: a library over a folder of its own, an analysis model
// with one (or two) synthetic sessions opened from library rows, a video card on the board's
// view, and onboard cards built over a scripted or a real player inside a window of their own.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "../../app/analysis_model/ModelHelpers.h"
#include "ScriptedBackend.h"
#include "ZavoraUI/analysis/onboard/MediaBackend.h"
#include "ZavoraUI/analysis/onboard/OnboardCard.h"
#include "ZavoraUI/analysis/onboard/VideoChooser.h"
#include "ZavoraUI/kit/DesktopActions.h"
#include "downloads/DownloadsStore.h"

namespace zavora::test {

template <class F>
bool spinFor(F done, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The square session with an engine speed channel (100 × session time, every 0.5 s).
inline AnalysisData withRpm(AnalysisData data) {
    TelemetryChannel c;
    c.id = c.name = QStringLiteral("RPM");
    for (double t = 0; t <= data.session.laps.back().end + 1; t += 0.5) {
        c.times.push_back(t);
        c.values.push_back(100 * t);
    }
    data.session.channels.push_back(c);
    return data;
}

inline QUuid lastVideoCard(const AnalysisLayout& layout) {
    QUuid id;
    if (layout.view().root) {
        for (const AnalysisCard& c : layout.view().root->cards())
            if (c.kind == AnalysisCard::Kind::video) id = c.id;
    }
    return id;
}

// Sends a drag over the card and drops it.
inline bool drop(OnboardCard* card, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = card->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &enter);
    const bool accepted = enter.isAccepted();
    const bool orange = card->dropping();
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &dropped);
    return accepted && orange && !card->dropping();
}

struct Board {
    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<Settings> settings =
        std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<AnalysisState> state;
    DatabaseEntry entry = row(QStringLiteral("1"), QStringLiteral("a.xrk"));
    DatabaseEntry second = row(QStringLiteral("2"), QStringLiteral("b.xrk"), QStringLiteral("15:10:00"));
    std::shared_ptr<ScriptedVideoChooser> chooser = std::make_shared<ScriptedVideoChooser>();
    std::shared_ptr<RecordingDesktopActions> desktop = std::make_shared<RecordingDesktopActions>();
    // The window the cards live in (their "main window").
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    explicit Board(bool rpm = true, int sessions = 1) {
        DownloadsStore::Options o;
        o.clock = &clock;
        o.bank = std::shared_ptr<LibraryBank>();
        store = std::make_unique<DownloadsStore>(SessionStorage(dir.filePath(QStringLiteral("lib"))),
                                                 DownloadsStore::Clients{}, o, nullptr);
        state = std::make_unique<AnalysisState>(*settings, clock, AnalysisLayout::Storage::memory);
        state->setDatabase(&store->database());
        AnalysisData data = squareData(fourLaps());
        state->show(rpm ? withRpm(data) : data, entry);
        if (sessions > 1) state->compare(squareData(fourLaps()), second);
        state->layout().addCard(AnalysisCard::Kind::video, std::nullopt);
        new QVBoxLayout(window.get());
        window->resize(640, 720);
    }
    ~Board() {
        window.reset();
        state.reset();
        store.reset();
    }

    SessionDatabase& db() { return store->database(); }
    QUuid cardId() const { return lastVideoCard(state->layout()); }
    LapKey reference() const { return *state->reference(); }
    LapSpan span(const LapKey& lap) { return *state->lapSpan(lap); }

    // A file at `name` in the board's folder (its bytes: `bytes`).
    QString file(const QString& name, const QByteArray& bytes = "not really a video") {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    void link(const QString& path, std::optional<double> offset, const DatabaseEntry* e = nullptr) {
        db().setVideo((e ? *e : entry).id(), SessionVideo{path, offset});
    }
    std::optional<SessionVideo> linked(const DatabaseEntry* e = nullptr) {
        return db().tags().value((e ? *e : entry).id()).video;
    }

    // A card over `player`, shown in the window (the card of `id`, else the board's video card).
    OnboardCard* card(std::unique_ptr<OnboardPlayer> player, QUuid id = {}) {
        CardContext ctx{*store, *state, *settings, id.isNull() ? cardId() : id};
        ctx.parent = window.get();
        OnboardServices services;
        services.chooser = chooser;
        services.desktop = desktop;
        auto* c = new OnboardCard(ctx, std::move(player), services);
        window->layout()->addWidget(c);
        window->show();
        return c;
    }
};

}  // namespace zavora::test
