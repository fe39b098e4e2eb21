// What the analysis screen tests share: a library of short sessions written by the fixture
// writer (three sessions of 14 laps: an out lap, 12 timed laps, an in lap) in a temporary folder
// with its own settings file, the downloads store and the analysis model over it, sessions opened
// at once (read on the calling thread), and small helpers that run the event loop and click.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>

#include "LibraryFixture.h"
#include "analysis/model/AnalysisState.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "support/Clock.h"
#include "support/Settings.h"

namespace zavora::test {

inline void spin(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop until `done` (worker threads get real time); false after 15 s.
inline bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        spin(1);
        if (done()) return true;
        if (clock.elapsed() > 15000) return false;
        QThread::msleep(1);
    }
    return true;
}

inline void click(QWidget* w, QPoint at = {}, Qt::MouseButton button = Qt::LeftButton) {
    if (at.isNull()) at = w->rect().center();
    QTest::mouseClick(w, button, Qt::NoModifier, at);
}

// Timed laps of about a minute, different enough that the best lap is clear.
inline QList<double> minuteLaps(double base, int count = 12) {
    QList<double> out;
    for (int i = 0; i < count; ++i) out << base + 0.137 * double((i * 7) % 5) - 0.05 * (i % 3);
    return out;
}

struct Library {
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("Zavora"));
    std::unique_ptr<Settings> settings =
        std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<AnalysisState> state;

    // `sessions` stored sessions (newest first once listed); `missing` newer ones without their
    // file.
    explicit Library(int sessions = 3, int missing = 0) {
        dbfixture::LibraryBuilder b(root);
        const DeviceInfo kart = dbfixture::dash(QStringLiteral("Kart 7"), 6013142);
        static const char* drivers[] = {"João Silva", "Ana Souza", "Marcos Lima"};
        for (int i = 0; i < sessions; ++i) {
            dbfixture::SessionSpec spec;
            spec.file = QStringLiteral("a_%1.xrz").arg(40 + i, 4, 10, QLatin1Char('0'));
            spec.date = QStringLiteral("0%1/03/2024").arg(1 + i);
            spec.time = QStringLiteral("10:%1:00").arg(10 + i);
            spec.driver = QString::fromUtf8(drivers[i % 3]);
            spec.track = QStringLiteral("GRANJA VIANA");
            spec.laps = dbfixture::laps(minuteLaps(58.5 + 0.4 * i));
            b.add(kart, spec);
        }
        for (int i = 0; i < missing; ++i) {
            dbfixture::SessionSpec spec;
            spec.file = QStringLiteral("b_%1.xrz").arg(i, 4, 10, QLatin1Char('0'));
            spec.date = QStringLiteral("15/03/2024");  // newer than the stored ones
            spec.time = QStringLiteral("09:00:00");
            spec.laps = dbfixture::laps({60});
            spec.writeFile = false;
            b.add(kart, spec);
        }
        b.save();
        store = dbfixture::openStore(root);
        state = std::make_unique<AnalysisState>(*settings, Clock::system());
        state->setDatabase(&store->database());
    }
    ~Library() {
        state.reset();
        store.reset();
        LocalDatabase::close(root);
    }

    QList<DatabaseEntry> entries() const { return store->databaseEntries(); }

    // Opens entry `first` (newest first) and, with `second`, compares that one with it.
    void open(int first = 0, std::optional<int> second = std::nullopt) {
        const QList<DatabaseEntry> list = entries();
        const DatabaseEntry& a = list.at(first);
        AnalysisRead read = AnalysisState::readNow(a, std::nullopt, {});
        ASSERT_TRUE(read.data) << read.error.toStdString();
        state->show(*read.data, a);
        if (second) {
            const DatabaseEntry& b = list.at(*second);
            AnalysisRead other = AnalysisState::readNow(b, read.data->origin, {});
            ASSERT_TRUE(other.data) << other.error.toStdString();
            state->compare(*other.data, b);
        }
        spin();
    }

    std::vector<XRKLap> laps(int s) const {
        return state->sessions().at(std::size_t(s)).data.laps();
    }
};

// A card of the current view by kind (the first of it).
inline std::optional<AnalysisCard> cardOf(const AnalysisLayout& layout, AnalysisCard::Kind kind) {
    const auto& root = layout.view().root;
    if (!root) return std::nullopt;
    for (const AnalysisCard& c : root->cards()) {
        if (c.kind == kind) return c;
    }
    return std::nullopt;
}

}  // namespace zavora::test
