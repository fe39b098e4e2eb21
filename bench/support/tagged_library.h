// The library the library's screens are measured on: `sessions` stored sessions of the fixture
// library (dbfixture::buildLarge: three devices, twelve drivers, nine tracks), tagged with
// championships and categories, in a temporary folder with the program's settings file beside
// it, and the downloads store open over it. Freed with the store closed and the record database
// let go.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "LibraryFixture.h"
#include "database/LocalDatabase.h"
#include "downloads/DownloadsStore.h"
#include "support/Settings.h"

namespace bench_library {

struct Tagged {
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/Zavora");
    std::unique_ptr<zavora::Settings> settings =
        std::make_unique<zavora::Settings>(dir.path() + QStringLiteral("/velmora.conf"));
    std::unique_ptr<zavora::DownloadsStore> store;

    explicit Tagged(int sessions) {
        const QStringList keys = zavora::dbfixture::buildLarge(root, sessions);
        store = zavora::dbfixture::openStore(root);
        zavora::dbfixture::tagLarge(store->database(), keys);
    }
    ~Tagged() {
        store.reset();
        zavora::LocalDatabase::close(root);
    }
};

}  // namespace bench_library
