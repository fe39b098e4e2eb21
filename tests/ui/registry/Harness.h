// What the registry screen tests share: the staged library (tagged as the database screens see
// it) opened in a downloads store with its own settings file, the page of a kind over it, and
// small helpers to let queued work run, find a record and type into a field.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

#include "EventLoop.h"
#include "LibraryFixture.h"
#include "ZavoraUI/database/registry/RegistryPage.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "library/SessionDatabase.h"
#include "support/Settings.h"

namespace zavora::test {

using velmora_test::spin;
using velmora_test::waitUntil;

// Replaces a field's text as typing would (textEdited is sent).
inline void retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Key events carry the text itself: QTest's own key clicks take only ASCII.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
        QApplication::sendEvent(edit, &release);
    }
}

struct Library {
    QTemporaryDir dir;
    QString root = dir.path() + "/Zavora";
    dbfixture::Staged staged;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<DownloadsStore> store;

    explicit Library(bool stagedLibrary = true) {
        QDir().mkpath(root);
        if (stagedLibrary) staged = dbfixture::buildStaged(root);
        open();
        if (stagedLibrary) dbfixture::tagStaged(store->database(), staged);
    }
    ~Library() { close(); }
    void open() {
        settings = std::make_unique<Settings>(dir.path() + "/velmora.conf");
        store = dbfixture::openStore(root);
    }
    void close() {
        store.reset();
        settings.reset();
        spin();
        LocalDatabase::close(root);
    }
    void reopen() {
        close();
        open();
    }
    SessionDatabase& db() { return store->database(); }

    template <typename R>
    std::optional<R> record(const QString& name) {
        for (const R& r : db().items<R>())
            if (r.name == name) return r;
        return std::nullopt;
    }
    std::unique_ptr<RegistryPage> page(RegistryKind kind) {
        auto p = std::make_unique<RegistryPage>(*store, RegistrySpec::of(kind), *settings, nullptr);
        p->resize(1200, 760);
        p->show();
        spin();
        return p;
    }
};

}  // namespace zavora::test
