// A quiet downloads store for the shell tests: its own library folder and settings file, no
// device clients, nothing started on open.
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "downloads/DownloadsStore.h"
#include "support/Settings.h"

namespace shelltest {

struct Quiet {
    QTemporaryDir dir;
    zavora::Settings settings{dir.filePath("velmora.conf")};
    std::unique_ptr<zavora::DownloadsStore> store;

    Quiet() {
        store = std::make_unique<zavora::DownloadsStore>(
            zavora::SessionStorage(dir.filePath("Zavora")), zavora::DownloadsStore::Clients{});
        store->refreshOnOpen = false;
    }
};

}  // namespace shelltest
