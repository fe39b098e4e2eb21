// A session library on disk, built the way downloads build it: each session file is written by
// the fixture writer (an XRK of the given laps, stored compressed as the dash sends it), moved
// into the library tree by SessionStorage with its inflated copy beside it, and recorded in the
// download index, which is saved into the library's record database. A session may also be
// recorded without a file (a file removed behind the library's back), and a benchmark may record
// thousands of sessions without writing any file at all.
//
// `staged` is the library the database screens are pictured and tested with: two dashes and the
// "Importados" device, fourteen sessions from January to March 2024 (times in the computer's zone),
// drivers and tracks from the files and from tags, two championships with their category lists,
// one session with a corrected start, one with an excluded lap, one without its file, one with
// notes. `Staged` names the sessions the tests and pictures pick.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

#include "devices/DeviceInfo.h"
#include "library/DownloadIndex.h"
#include "library/SessionTags.h"

namespace zavora {
class DesktopFiles;
class DownloadsStore;
class SessionDatabase;
}  // namespace zavora

namespace zavora::dbfixture {

struct Lap {
    enum Kind { out, timed, in } kind = timed;
    double seconds = 60;
};

struct SessionSpec {
    QString file;  // "a_0041.xrz", or a name ending in ".xrk" (stored as is, no compressed copy)
    QString date;  // "dd/MM/yyyy"
    QString time;  // "HH:mm:ss"
    QString driver;
    QString track;
    QList<Lap> laps;
    bool writeFile = true;  // false: only the record (the file is missing)
};

// A dash as the downloads store knows it.
DeviceInfo dash(const QString& name, quint32 serial);
// Laps of a session: an out lap, the timed laps of `seconds`, an in lap.
QList<Lap> laps(const QList<double>& seconds, double out = 72.4, double in = 66.1);
// The session file's bytes (XRK) as the fixture writer makes them.
QByteArray xrk(const SessionSpec& spec);

class LibraryBuilder {
public:
    explicit LibraryBuilder(QString root);

    // Stores one session of `device` (its file unless `writeFile` is false) and returns its
    // library key (device id, "#", session identity).
    QString add(const DeviceInfo& device, const SessionSpec& spec);
    // A record only, with a laps count and best lap given directly: for large libraries.
    QString addRecord(const DeviceInfo& device, const DashSession& session);
    // Writes the index into the library's record database, or into "index.json" without one.
    void save(bool bank = true);

    const QString& root() const { return m_root; }
    const DownloadIndex& index() const { return m_index; }

private:
    QString m_root;
    DownloadIndex m_index;
    QDateTime m_at;
};

// The keys of the staged sessions the tests and pictures use.
struct Staged {
    QString joaoMarch;      // João Silva, Granja Viana, Júnior, corrected start, lap 3 excluded
    QString joaoMarch2;     // João Silva, Granja Viana, Júnior
    QString anaMarch;       // Ana Souza, Granja Viana, Sênior
    QString marcosFeb;      // Marcos Lima, Aldeia da Serra, "Super Light" (not listed)
    QString marcosFebNone;  // Marcos Lima, Aldeia da Serra, no category
    QString anaFeb;         // Ana Souza, Interlagos, Festival de Verão, Sênior
    QString joaoJan;        // João Silva, Interlagos, no championship
    QString imported;       // "Importados": no driver in the file, notes
    QString missing;        // "Importados": no driver, no track, file missing
    QStringList all;        // every key, in the order added
};

// Writes the staged library into `root` (files and index). Tags come with `tagStaged`.
Staged buildStaged(const QString& root, bool bank = true);
// Puts the staged tags and championship records into an opened library.
void tagStaged(SessionDatabase& database, const Staged& staged);

// A downloads store over the library in `root` (its own record database, or without one the
// JSON files), with `files` as its trash and file manager when given.
std::unique_ptr<DownloadsStore> openStore(const QString& root,
                                          std::shared_ptr<DesktopFiles> files = {},
                                          bool bank = true);

// `count` sessions over 12 drivers, 9 tracks and 3 devices, recorded without files, for timing
// the screens on a large library; returns their keys. `tagLarge` gives them championships and
// categories (4 × 3) in one library save per pair.
QStringList buildLarge(const QString& root, int count);
void tagLarge(SessionDatabase& database, const QStringList& keys);

}  // namespace zavora::dbfixture
