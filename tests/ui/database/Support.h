// What the database screen tests share: the Database tab over a library of its own (the staged
// fixture library, or an empty one) in a temporary folder with its own settings file, shown in a
// window on the offscreen platform; scripted file panels and a recording file manager; and helpers
// that run the event loop until something happens and answer the alerts the screen opens.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <functional>
#include <memory>

#include "EventLoop.h"
#include "LibraryFixture.h"
#include "ZavoraUI/database/DatabaseBrowser.h"
#include "ZavoraUI/database/DatabaseInspector.h"
#include "ZavoraUI/database/DatabasePanes.h"
#include "ZavoraUI/database/DatabaseSidebar.h"
#include "ZavoraUI/database/DatabaseTabState.h"
#include "ZavoraUI/database/DatabaseTable.h"
#include "ZavoraUI/database/DatabaseView.h"
#include "ZavoraUI/database/FilePanels.h"
#include "ZavoraUI/kit/DesktopActions.h"
#include "ZavoraUI/kit/Theme.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "platform/RecordingDesktopFiles.h"
#include "support/Settings.h"

namespace zavora::test {

inline void spin(int rounds = 3) { velmora_test::spin(rounds); }
using velmora_test::waitUntil;  // false after 15 s

// The visible message box, if any.
inline QMessageBox* openAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

inline QMessageBox* waitForAlert() {
    QMessageBox* box = nullptr;
    waitUntil([&] { return (box = openAlert()) != nullptr; });
    return box;
}

inline QStringList buttonTexts(QMessageBox* box) {
    QStringList out;
    for (QAbstractButton* b : box->buttons()) out << b->text();
    return out;
}

inline void press(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Presses the alert's only (default) button.
inline void dismiss(QMessageBox* box) {
    ASSERT_FALSE(box->buttons().isEmpty());
    box->buttons().first()->click();
}

// Types `text` into `w` key by key, accents included (QTest::keyClicks takes ASCII only).
inline void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    spin(1);
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The Database tab over a library of its own.
struct Tab {
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/Zavora");
    std::unique_ptr<Settings> settings =
        std::make_unique<Settings>(dir.path() + QStringLiteral("/velmora.conf"));
    bool bank = true;
    dbfixture::Staged staged;
    std::shared_ptr<RecordingDesktopFiles> trash =
        std::make_shared<RecordingDesktopFiles>(dir.path() + QStringLiteral("/lixo"));
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::shared_ptr<RecordingDesktopActions> desktop = std::make_shared<RecordingDesktopActions>();
    QList<DatabaseEntry> opened;  // sessions sent to the analysis
    QSize windowSize{1200, 760};  // the window's size at every show

    std::unique_ptr<DownloadsStore> store;
    std::unique_ptr<DatabaseTabState> state;
    std::unique_ptr<QWidget> window;
    DatabasePanes panes;

    // `stagedLibrary` false: an empty library. `withBank` false: the JSON files, no database.
    explicit Tab(bool stagedLibrary = true, bool withBank = true) : bank(withBank) {
        if (stagedLibrary) staged = dbfixture::buildStaged(root, bank);
        store = dbfixture::openStore(root, trash, bank);
        if (stagedLibrary) dbfixture::tagStaged(store->database(), staged);
        show();
    }
    // A library of its own: `build` adds its sessions.
    explicit Tab(const std::function<void(dbfixture::LibraryBuilder&)>& build) {
        dbfixture::LibraryBuilder b(root);
        build(b);
        b.save();
        store = dbfixture::openStore(root, trash, bank);
        show();
    }
    ~Tab() { closeLibrary(); }

    void show() {
        state = std::make_unique<DatabaseTabState>(*settings);
        window = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        DatabaseServices services;
        services.panels = panels;
        services.desktop = desktop;
        services.openAnalysis = [this](const DatabaseEntry& e) { opened.append(e); };
        panes = makeDatabasePanes(*store, *state, *settings, services, window.get());
        panes.sidebar->setFixedWidth(290);
        row->addWidget(panes.sidebar);
        row->addWidget(panes.detail, 1);
        window->resize(windowSize);
        window->show();
        spin();
    }
    // Closes the window and the library (as quitting does) and opens both again.
    void reopen() {
        closeLibrary();
        store = dbfixture::openStore(root, trash, bank);
        show();
    }
    void closeLibrary() {
        window.reset();
        state.reset();
        store.reset();
        spin();
        LocalDatabase::close(root);
    }

    DatabaseView* view() const { return panes.detail->sessions(); }
    DatabaseTable* table() const { return view()->table(); }
    DatabaseInspector* inspector() const { return view()->inspector(); }
    DatabaseSidebar* sidebar() const { return panes.sidebar; }
    SessionDatabase& db() const { return store->database(); }
    SessionTags tags(const QString& key) const { return db().tags().value(key); }
    std::optional<DatabaseEntry> entry(const QString& key) const {
        for (const DatabaseEntry& e : store->databaseEntries())
            if (e.id() == key) return e;
        return std::nullopt;
    }
    QStringList shownFiles() const {
        QStringList out;
        for (const DatabaseEntry& e : view()->shown()) out << e.session.fileName;
        return out;
    }
    // Marks sessions as clicking their check boxes does.
    void mark(const QSet<QString>& ids) {
        state->setSelection(ids);
        spin();
    }
};

// The sidebar's group row titled `title`, if shown.
inline SidebarRowButton* rowNamed(DatabaseSidebar* s, const QString& title) {
    for (SidebarRowButton* r : s->groupRows())
        if (r->text() == title) return r;
    return nullptr;
}

}  // namespace zavora::test
