// What the downloads screen tests share: the theme installed as at start-up, a home folder, a
// settings file and a library folder of their own per test, the demo graph's simulated dash
// (one canned dash, four sessions) on a fake clock, and the whole Downloads tab in a window with
// the credential prompts. The drivers of the event loop and the fake clock, and the library
// folder, are the shared harness's (StoreHarness.h).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <memory>

#include "StoreHarness.h"
#include "ZavoraUI/downloads/CredentialSheets.h"
#include "ZavoraUI/downloads/DeviceSidebar.h"
#include "ZavoraUI/downloads/DownloadButton.h"
#include "ZavoraUI/downloads/DownloadsTab.h"
#include "ZavoraUI/downloads/DownloadsView.h"
#include "ZavoraUI/downloads/SessionRowDelegate.h"
#include "ZavoraUI/downloads/SessionsModel.h"
#include "ZavoraUI/downloads/SessionsTable.h"
#include "ZavoraUI/downloads/StateCard.h"
#include "ZavoraUI/kit/ColumnKit.h"
#include "ZavoraUI/kit/ResizableHeader.h"
#include "ZavoraUI/kit/ScreenPieces.h"
#include "ZavoraUI/kit/Theme.h"
#include "dash/MockDashClient.h"
#include "dash/MockDashData.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "platform/RecordingDesktopFiles.h"
#include "support/Clock.h"
#include "support/Settings.h"

namespace zavora::test {

using velmora_test::filesBelow;
using velmora_test::runReal;
using velmora_test::runUntil;
using velmora_test::spin;

// A home, a settings file and a library folder of the test's own.
struct Home : velmora_test::LibraryFolder {
    QByteArray oldHome = qgetenv("HOME");
    std::unique_ptr<Settings> settings;

    Home() {
        qputenv("HOME", dir.path().toLocal8Bit());
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("velmora.conf")));
    }
    ~Home() { qputenv("HOME", oldHome); }
};

// The demo graph's logger: the canned dash and its four sessions, paced on `clock`.
inline std::shared_ptr<MockDashClient> demoDash(FakeClock& clock, double chunkDelay = 0.08,
                                                std::optional<DeviceInfo> info = {}) {
    return std::make_shared<MockDashClient>(info.value_or(MockDashData::device()),
                                            MockDashData::sessions(), false, chunkDelay, clock);
}

inline std::unique_ptr<DownloadsStore> openStore(Home& home, FakeClock& clock,
                                                 DownloadsStore::Clients clients) {
    DownloadsStore::Options o;
    o.clock = &clock;
    o.desktopFiles = home.trash;
    auto store =
        std::make_unique<DownloadsStore>(SessionStorage(home.root), std::move(clients), o, nullptr);
    store->refreshOnOpen = false;
    return store;
}

// The Downloads tab in a window of its own, as the main window holds it, with the prompts.
struct Screen {
    QWidget window;
    DownloadsTab* tab;
    CredentialPrompts* prompts;

    Screen(DownloadsStore& store, Settings& settings) {
        window.resize(1200, 760);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        tab = new DownloadsTab(store, settings, &window);
        tab->sidebar()->setFixedWidth(290);
        row->addWidget(tab->sidebar());
        row->addWidget(tab->detail(), 1);
        prompts = new CredentialPrompts(store, &window);
        window.show();
        spin();
    }

    DownloadsView* view() const { return tab->detail(); }
    DeviceSidebar* sidebar() const { return tab->sidebar(); }
    SessionsTable* table() const { return view()->table(); }
    SessionsModel* model() const { return table()->sessionsModel(); }
    DownloadButton* button() const { return view()->downloadButton(); }

    // The status texts of the table, in row order ("a_0001.xrz=Baixada").
    QStringList statuses() const {
        QStringList out;
        const int file = SessionsModel::column(QStringLiteral("file"));
        for (int r = 0; r < model()->rowCount(); ++r)
            out << model()->index(r, file).data().toString() + u'=' +
                       model()->index(r, SessionsModel::statusColumn()).data().toString();
        return out;
    }
    QString status(const QString& file) const {
        for (const QString& s : statuses())
            if (s.startsWith(file + u'=')) return s.mid(file.size() + 1);
        return {};
    }
    int rowOfFile(const QString& file) const {
        const int c = SessionsModel::column(QStringLiteral("file"));
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->index(r, c).data().toString() == file) return r;
        return -1;
    }
    // The rectangle of a cell in the table's viewport.
    QRect cell(int row, int column) const {
        return table()->visualRect(model()->index(row, column));
    }
    void click(QWidget* target, QPoint at = {}) {
        QTest::mouseClick(target, Qt::LeftButton, {}, at.isNull() ? target->rect().center() : at);
        spin();
    }
};

// Lists the dash once, as the search loop does.
inline void list(DownloadsStore& store, FakeClock& clock) {
    QCoro::Task<> listing = store.refresh();
    ASSERT_TRUE(runUntil(clock, [&] { return listing.isReady(); }));
}

}  // namespace zavora::test
