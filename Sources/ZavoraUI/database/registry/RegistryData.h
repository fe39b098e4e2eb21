// What a registry page reads of the library, kept ready for drawing: the records of its kind in
// the library's order (by name, ignoring case), each with its folded search text, and the stored
// sessions with the statistics index over them (`RegistryIndex`), each read once per library
// change and shared by every page. The library tells of changes
// one at a time (a bulk tag edit tells of every session it touches), and listing the sessions
// reads the disk, so changes are taken in once, on the next turn of the event loop, and only
// while the page is on screen; a page that comes back takes in what it missed at once. Track map
// changes only redraw (cards show the maps and count them).
//
// It is also the page's and the editor's way into the library's registry operations, which are
// templates over the record type: save (the library trims and checks the name, and throws
// `RegistryError`), the championship save with its category pairs, delete and adoption.
// GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>

#include "ZavoraUI/database/registry/RegistryIndex.h"
#include "ZavoraUI/database/registry/RegistryRules.h"
#include "ZavoraUI/database/registry/RegistrySpec.h"

namespace zavora {

class DownloadsStore;
class SessionDatabase;

class RegistryData : public QObject {
    Q_OBJECT
public:
    RegistryData(DownloadsStore& store, RegistrySpec spec, QObject* parent = nullptr);

    DownloadsStore& store() const { return m_store; }
    SessionDatabase& database() const;
    const RegistrySpec& spec() const { return m_spec; }

    const QList<RegistryItem>& all() const { return m_all; }
    std::optional<RegistryItem> find(const QUuid& id) const;
    // Indices into `all` of the records that pass the search, in order.
    QList<int> shown(const QString& search) const;
    const QList<DatabaseEntry>& entries() const { return *m_entries; }
    const RegistryIndex& index() const { return *m_index; }
    // What a card shows of a record's use (its track, maps, drivers, categories).
    RegistryRules::CardFacts facts(const RegistryItem& item) const;

    // On screen, changes are taken in on the next turn of the event loop (and a missed one at
    // once); off screen they wait.
    void setActive(bool active);
    // Takes in every change now.
    void reload();

    // ---- The library's registry operations (they save the library)
    // Throws RegistryError.
    RegistryItem save(const RegistryItem& item);
    ChampionshipRecord saveChampionship(const ChampionshipRecord& record,
                                        const QList<RegistryRules::CategoryRow>& rows);
    void remove(const QUuid& id);
    // Registers the names found in the sessions that have no record yet.
    int adopt();

signals:
    // `all`, `entries` or the index changed (the list must be read again).
    void changed();
    // The track maps changed (cards redraw).
    void mapsChanged();

private:
    void schedule(bool entries);
    void loadRecords();
    void loadEntries();

    DownloadsStore& m_store;
    RegistrySpec m_spec;
    QList<RegistryItem> m_all;
    QStringList m_folded;  // per record of `all`
    // Shared with the other pages until the library changes.
    std::shared_ptr<const QList<DatabaseEntry>> m_entries =
        std::make_shared<const QList<DatabaseEntry>>();
    std::shared_ptr<const RegistryIndex> m_index = std::make_shared<const RegistryIndex>();
    bool m_active = false;
    bool m_recordsDirty = true;
    bool m_entriesDirty = true;
    bool m_posted = false;
};

}  // namespace zavora
