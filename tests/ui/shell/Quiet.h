// A quiet downloads store for the shell tests: its own library folder and settings file, no
// device clients, nothing started on open.
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "ZavoraUI/shell/RootView.h"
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

namespace shelltest {
// Root view options over a quiet store's settings.
inline zavora::RootView::Options options(Quiet& q, std::optional<zavora::MainTab> tab = {},
                                         std::optional<zavora::DatabaseSection> section = {}) {
    zavora::RootView::Options o;
    o.tab = tab;
    o.databaseSection = section;
    o.settings = &q.settings;
    return o;
}
}  // namespace shelltest
