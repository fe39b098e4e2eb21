// Session folder tree, ordered storing, start-up recovery, safe names and root-confined path
// resolution (see SessionStorage.h).
#include "library/SessionStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "library/DownloadIndex.h"
#include "library/PrivateFiles.h"
#include "session/Zlib.h"

namespace zavora {

namespace {

// What `recover` looks at in a folder, read from the folder alone rather than with a call per
// entry (a library holds thousands of files): its sub-folders (not links to folders, not "." or
// ".."), and the names of the other entries that end with one of `suffixes`.
struct Listing {
    QStringList folders;
    QStringList temporary;
};
// A folder that cannot be opened gives an empty listing, the same as an empty folder, so one
// unreadable folder does not stop the walk in `leftovers`.
Listing listFolder(const QString& folder, std::initializer_list<QString> suffixes) {
    Listing out;
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir)) {
        const char* raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0) continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems leave the type out of the directory entry, and only then is a stat
        // paid for. It is lstat, so a link to a folder still counts as a plain entry and is never
        // walked into.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::lstat((path + '/' + raw).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        const QString name = QFile::decodeName(raw);
        if (isFolder) {
            out.folders << name;
            continue;
        }
        // The suffix test stops at the first match, so a name is listed once even if several
        // suffixes fit.
        for (const QString& suffix : suffixes)
            if (name.endsWith(suffix)) {
                out.temporary << name;
                break;
            }
    }
    ::closedir(dir);
    return out;
}

// The core's own inflate: a stream that does not inflate gives no ".xrk" copy.
std::optional<QByteArray> zlibInflate(const QByteArray& compressed) {
    // Exceptions end here as an empty result, which `prepare` takes as "no copy" while the session
    // file itself is still stored.
    try {
        return Zlib::inflate(compressed);
    } catch (...) {
        return std::nullopt;
    }
}

// One inflater for the whole process, built on first use and shared by all storages; `setInflater`
// assigns through the returned reference.
SessionStorage::Inflater& inflater() {
    static SessionStorage::Inflater f = zlibInflate;
    return f;
}

bool isTrimmable(char32_t c) {
    return QChar::category(c) == QChar::Separator_Space ||
           QChar::category(c) == QChar::Separator_Line ||
           QChar::category(c) == QChar::Separator_Paragraph || c == 0x09 ||
           (c >= 0x0A && c <= 0x0D) || c == 0x85;
}

// "a_0004.xrz" gives "a_0004.xrk". A dot at position 0 does not count as an extension, so ".xrz"
// gives ".xrz.xrk". A name already ending in ".xrk" comes back unchanged, a clash that `prepare`
// has to resolve.
QString xrkName(const QString& fileName) {
    const int dot = fileName.lastIndexOf(u'.');
    return (dot > 0 ? fileName.left(dot) : fileName) + QStringLiteral(".xrk");
}

std::function<void(StoreStep)>& stepHook() {
    static std::function<void(StoreStep)> f;
    return f;
}

// Writes the bytes to "<target>.part" (new, 0600), syncs them and renames the file to
// "<target>.pronto"; false (nothing left) on any failure.
bool stageBytes(const QString& target, const QByteArray& bytes) {
    const QString part = target + SessionStorage::partSuffix;
    const QString ready = target + SessionStorage::readySuffix;
    // NewOnly below refuses an existing file, so a ".part" left by an earlier interrupted store
    // has to go first.
    QFile::remove(part);
    QFile f(part);
    // The checks run in order and stop at the first failure. QFile buffers writes, so a full disk
    // may show up only in the flush; without that check a truncated copy could be given its ready
    // name.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFiles::kFile) ||
        f.write(bytes) != bytes.size() || !f.flush()) {
        f.close();
        QFile::remove(part);
        return false;
    }
    f.close();
    if (!PrivateFiles::renameOver(part, ready)) {
        QFile::remove(part);
        return false;
    }
    return true;
}

}  // namespace

// The number goes before the last extension: in "a_0004.xrz" the dot is at 6, so n = 2 gives
// "a_0004 2.xrz". A leading dot is not an extension, so ".xrz" becomes ".xrz 2".
QString SessionStorage::numbered(const QString& fileName, int n) {
    const int dot = fileName.lastIndexOf(u'.');
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString ext = dot > 0 ? fileName.mid(dot) : QString();
    return stem + u' ' + QString::number(n) + ext;
}

void SessionStorage::setStepHook(std::function<void(StoreStep)> hook) {
    stepHook() = std::move(hook);
}

void SessionStorage::reached(StoreStep step) {
    if (const auto& hook = stepHook()) hook(step);
}

// `cleanRoot_` is computed from the member `root_`, not from the moved-from parameter. This relies
// on `root_` being declared first in the class; swapping the two declarations would read an unset
// string.
SessionStorage::SessionStorage(QString root)
    : root_(std::move(root)), cleanRoot_(QDir::cleanPath(root_)) {}

void SessionStorage::setInflater(Inflater f) { inflater() = f ? std::move(f) : zlibInflate; }

QString SessionStorage::indexURL() const { return cleanRoot_ + QStringLiteral("/index.json"); }

QString SessionStorage::deviceFolder(const DeviceInfo& device, bool serialFolder,
                                     const std::optional<QString>& folder) const {
    // An explicit folder wins over the serial flag. With the flag alone and serial 12, the name is
    // the device's folder name followed by " - 12".
    QString name;
    if (folder)
        name = *folder;
    else if (serialFolder)
        name = device.folderName() + QStringLiteral(" - ") + QString::number(device.serial);
    else
        name = device.folderName();
    // Sanitizing turns separators into "_" and puts "_" before a leading dot, so whatever the name
    // was it stays a single folder directly under the root. `prepare` relies on the trailing slash
    // when it chops one character.
    return cleanRoot_ + u'/' + sanitize(name) + u'/';
}

QString SessionStorage::sessionFolder(const DeviceInfo& device, const DashSession& session,
                                      bool serialFolder,
                                      const std::optional<QString>& folder) const {
    return deviceFolder(device, serialFolder, folder) + session.dayFolder() + u'/';
}

PreparedSession SessionStorage::prepare(const QString& tempXRZ, const DeviceInfo& device,
                                       const DashSession& session, bool serialFolder,
                                       const std::optional<QString>& folder,
                                       const DownloadIndex* index, bool moveSource) const {
    // The name and folder checks come before the first disk operation, so a refused session
    // creates no folder and leaves the downloaded file where it was.
    if (!isSafeFileName(session.fileName))
        throw StorageError(QStringLiteral("nome de arquivo recusado: ") + session.fileName);
    const QString devDir = deviceFolder(device, serialFolder, folder);
    // The slash is chopped because QFileInfo gives an empty file name for a path that ends in one.
    // The checks below thus see the sanitized name, the one that would really be on disk.
    const QString devName = QFileInfo(devDir.chopped(1)).fileName();
    if (isReservedFolderName(devName))
        throw StorageError(QStringLiteral("nome de pasta reservado: ") + devName);
    if (index && index->folderTakenByOther(devName, device.id(), *this))
        throw StorageError(QStringLiteral("pasta de outro dispositivo: ") + devName);

    const QString dayDir = devDir + session.dayFolder();
    if (!PrivateFiles::makePath(dayDir))
        throw StorageError(QStringLiteral("não foi possível criar ") + dayDir);

    // A file of this name that another recorded session still points at stays where it is.
    QString fileName = session.fileName;
    if (index) {
        const QString own = device.id();
        // Each candidate is built from the original name, so the sequence is "a_0004.xrz", "a_0004
        // 2.xrz", "a_0004 3.xrz" and the numbers never pile up. The session's own id is passed
        // along so that its own earlier record does not count as a clash. Without an index no name
        // is changed, and `commit` replaces an older file of that name.
        for (int n = 2; index->pathTakenByOther(dayDir + u'/' + fileName, own, session.id()); ++n)
            fileName = numbered(session.fileName, n);
    }
    const QString target = dayDir + u'/' + fileName;
    PreparedSession out;
    out.stored.xrz = target;
    out.xrzReady = stage(tempXRZ, target, moveSource);

    // From here on the session file is staged and the copy is optional: failing to open, inflate
    // or write leaves both copy fields empty and throws nothing.
    if (const auto& inflate = inflater()) {
        // Read from the staged file, since the source at `tempXRZ` may already have been moved
        // away.
        QFile in(out.xrzReady);
        if (in.open(QIODevice::ReadOnly)) {
            if (auto bytes = inflate(in.readAll())) {
                // The copy never takes the name of a session file: not this one's (a device file
                // named "*.xrk") nor one another recorded session points at.
                QString copyName = xrkName(fileName);
                // For a session file "a.xrk" the first candidate is also "a.xrk", so the loop goes
                // on to "a 2.xrk". Sharing the name would make both files use the same ".pronto"
                // path, and the inflated bytes would replace the session as sent.
                for (int n = 2; copyName == fileName ||
                                (index && index->pathTakenByOther(dayDir + u'/' + copyName,
                                                                  device.id(), session.id()));
                     ++n)
                    copyName = numbered(xrkName(fileName), n);
                const QString xrk = dayDir + u'/' + copyName;
                // The copy's paths are filled in only once its staged file exists, so `commit` and
                // `discard` are never told of a copy that was not written.
                if (stageBytes(xrk, *bytes)) {
                    out.stored.xrk = xrk;
                    out.xrkReady = xrk + readySuffix;
                    reached(StoreStep::copyStaged);
                }
            }
        }
    }
    return out;
}

QString SessionStorage::stage(const QString& from, const QString& target, bool move) {
    const QString part = target + partSuffix;
    const QString ready = target + readySuffix;
    // Neither QFile::rename nor QFile::copy overwrites an existing file, so a stale ".part" would
    // make both fail.
    QFile::remove(part);
    // rename fails across file systems; copy (and remove a moved source) instead.
    const bool renamed = move && QFile::rename(from, part);
    if (!renamed) {
        if (!QFile::copy(from, part)) {
            QFile::remove(part);
            throw StorageError(QStringLiteral("não foi possível gravar ") + target);
        }
        // The source is deleted only after the copy has succeeded; if the copy fails, the download
        // is still there for another try.
        if (move) QFile::remove(from);
    }
    // Permissions are tightened while the file still has its ".part" name, because both a rename
    // and a copy carry over those of the source.
    PrivateFiles::restrict(part);
    reached(StoreStep::partWritten);
    if (!PrivateFiles::renameOver(part, ready)) {
        QFile::remove(part);
        throw StorageError(QStringLiteral("não foi possível gravar ") + target);
    }
    reached(StoreStep::staged);
    return ready;
}

StoredSession SessionStorage::commit(const PreparedSession& prepared) {
    // Renamed over an older file of that name in one step: a crash leaves one or the other.
    if (!PrivateFiles::renameOver(prepared.xrzReady, prepared.stored.xrz)) {
        // The inflated copy is dropped along with the session file, as it is of no use without it.
        discard(prepared);
        throw StorageError(QStringLiteral("não foi possível gravar ") + prepared.stored.xrz);
    }
    reached(StoreStep::committed);
    StoredSession out = prepared.stored;
    // The last comparison guards against a copy staged at the same path as the session file, which
    // the rename above has already moved away.
    if (prepared.xrkReady && out.xrk && *prepared.xrkReady != prepared.xrzReady) {
        if (PrivateFiles::renameOver(*prepared.xrkReady, *out.xrk)) {
            reached(StoreStep::copyCommitted);
        } else {
            QFile::remove(*prepared.xrkReady);
            // The session file is already in place, so a failed copy is no error; clearing the
            // field keeps the result from naming a file that was not put there.
            out.xrk.reset();
        }
    }
    return out;
}

// Only the ".pronto" names are removed, so an older file under a final name survives a store that
// is given up.
void SessionStorage::discard(const PreparedSession& prepared) {
    QFile::remove(prepared.xrzReady);
    if (prepared.xrkReady) QFile::remove(*prepared.xrkReady);
}

StoredSession SessionStorage::store(const QString& tempXRZ, const DeviceInfo& device,
                                    const DashSession& session, bool serialFolder,
                                    const std::optional<QString>& folder,
                                    const DownloadIndex* index) const {
    // `moveSource` keeps its default here, so the file at `tempXRZ` is consumed.
    return commit(prepare(tempXRZ, device, session, serialFolder, folder, index));
}

Recovery SessionStorage::recover(const std::function<bool(const QString& path)>& recorded) const {
    return recover(leftovers(), recorded);
}

QStringList SessionStorage::leftovers() const {
    // Device folders (and "Nuvem") and the day folders in them; never through a link.
    const auto temporary = [&](const QString& folder) {
        return listFolder(folder, {readySuffix, partSuffix, syncSuffix});
    };
    QStringList out;
    const auto add = [&](const QString& folder, const QStringList& names) {
        for (const QString& name : names) out << folder + u'/' + name;
    };
    // The walk goes exactly two levels down, device folder then day folder. Files directly in the
    // root, or deeper than a day folder, are not looked at.
    for (const QString& device : listFolder(cleanRoot_, {}).folders) {
        // Of the reserved names only this folder is skipped; "Nuvem" is walked like a device
        // folder.
        if (device.compare(QStringLiteral("banco"), Qt::CaseInsensitive) == 0) continue;
        const QString deviceFolder = cleanRoot_ + u'/' + device;
        // One listing serves both purposes: its temporary names are collected and its sub-folders
        // are visited as day folders.
        const Listing inDevice = temporary(deviceFolder);
        add(deviceFolder, inDevice.temporary);
        for (const QString& day : inDevice.folders) {
            const QString dayFolder = deviceFolder + u'/' + day;
            add(dayFolder, temporary(dayFolder).temporary);
        }
    }
    return out;
}

Recovery SessionStorage::recover(const QStringList& leftovers,
                                 const std::function<bool(const QString& path)>& recorded) {
    Recovery out;
    for (const QString& path : leftovers) {
        const QFileInfo f(path);
        // isDir follows links, so a folder or a link to one is left alone even when its name ends
        // in a temporary suffix.
        if (f.isDir()) continue;
        const QString name = f.fileName();
        // The size test leaves out a file named just ".pronto", whose target would have an empty
        // name; it matches neither branch and stays.
        if (name.endsWith(readySuffix) && name.size() > readySuffix.size()) {
            // Chopping the 7 characters of ".pronto" turns "a.xrz.pronto" into "a.xrz", the path
            // that the record must name.
            const QString target = path.chopped(readySuffix.size());
            // A link is never put in place of a session file, and with an empty `recorded` nothing
            // counts as recorded. Whatever fails this condition, a failed rename included, goes on
            // to the removal below.
            if (!f.isSymLink() && recorded && recorded(target) &&
                PrivateFiles::renameOver(path, target)) {
                ++out.finished;
                continue;
            }
            // Only removals that succeed are counted. For a link, QFile::remove deletes the link
            // itself and not the file it points at.
            if (QFile::remove(path)) ++out.removed;
        } else if (name.endsWith(partSuffix) || name.endsWith(syncSuffix)) {
            if (QFile::remove(path)) ++out.removed;
        }
    }
    return out;
}

// Renames a folder called after the device's display name to its folder name and returns the old
// and new paths; nothing is returned when no rename took place.
std::optional<std::pair<QString, QString>> SessionStorage::migrateLegacyFolder(
    const DeviceInfo& device) const {
    const QString from = cleanRoot_ + u'/' + sanitize(device.displayName());
    const QString to = cleanRoot_ + u'/' + sanitize(device.folderName());
    // An existing target is never merged into or replaced: when both folders exist, both stay as
    // they are.
    if (from == to || !QFileInfo::exists(from) || QFileInfo::exists(to)) return std::nullopt;
    if (isReservedFolderName(QFileInfo(to).fileName()) || !QDir().rename(from, to))
        return std::nullopt;
    return std::make_pair(from, to);
}

std::optional<QString> SessionStorage::inside(const QString& stored) const {
    // A NUL would end the path early at the system call, so the path checked here and the one
    // opened would differ.
    if (stored.isEmpty() || stored.contains(QChar(0))) return std::nullopt;
    // Cleaning comes after joining so that ".." is worked out against the root: with root "/r",
    // "a/../../x" becomes "/x" and is refused below.
    QString abs = QDir::cleanPath(stored.startsWith(u'/') ? stored : cleanRoot_ + u'/' + stored);
    // The prefix ends in a slash so that "/r2/x" does not pass for a path inside "/r". The size
    // test refuses the root itself when the root is "/".
    const QString prefix = cleanRoot_.endsWith(u'/') ? cleanRoot_ : cleanRoot_ + u'/';
    if (!abs.startsWith(prefix) || abs.size() == prefix.size()) return std::nullopt;
    return abs;
}

std::optional<QString> SessionStorage::resolve(const QString& stored) const {
    const std::optional<QString> lexical = inside(stored);
    if (!lexical) return std::nullopt;
    const QString& abs = *lexical;
    // A symlink inside the root may lead out of it: compare the real paths when the file exists.
    const QFileInfo info(abs);
    // exists() is false for a link whose target is gone, hence the isSymLink test; such a link has
    // an empty canonical path and is refused.
    if (info.exists() || info.isSymLink()) {
        const QString real = info.canonicalFilePath();
        // The root is made canonical too: if it is itself reached through a link, real paths would
        // otherwise never start with it.
        QString realRoot = QFileInfo(cleanRoot_).canonicalFilePath();
        if (real.isEmpty() || realRoot.isEmpty()) return std::nullopt;
        if (!realRoot.endsWith(u'/')) realRoot += u'/';
        if (!real.startsWith(realRoot)) return std::nullopt;
    }
    // The result is the path as given, cleaned, not the real path behind a link.
    return abs;
}

QString SessionStorage::sanitize(const QString& text) {
    static const char32_t bad[] = {U'/', U'\\', U':', U'?', U'%', U'*', U'|', U'"', U'<', U'>'};
    QString out;
    out.reserve(text.size());
    // Going by whole code points keeps characters outside the basic plane in one piece; as UTF-16
    // halves they would be classed and copied wrongly.
    for (char32_t c : text.toUcs4()) {
        const auto cat = QChar::category(c);
        bool replace = cat == QChar::Other_Control || cat == QChar::Other_Format;
        for (char32_t b : bad) replace = replace || c == b;
        if (replace)
            out += u'_';
        else
            out += QString::fromUcs4(&c, 1);
    }
    // Trimming follows the replacement, so a leading tab, being a control character, has already
    // become "_" and stays, while plain spaces at the ends go: " a:b " gives "a_b".
    const QList<uint> ucs = out.toUcs4();
    qsizetype a = 0, b = ucs.size();
    while (a < b && isTrimmable(ucs[a])) ++a;
    while (b > a && isTrimmable(ucs[b - 1])) --b;
    const QString trimmed =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()) + a, b - a);
    if (!trimmed.isEmpty() && !trimmed.startsWith(u'.')) return trimmed;
    // The result is never empty and never starts with a dot: an empty text gives "_" and ".."
    // gives "_..", so it cannot mean a parent folder or be hidden.
    return QStringLiteral("_") + trimmed;
}

QString SessionStorage::defaultRoot() {
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty()) docs = QDir::homePath() + QStringLiteral("/Documents");
    return QDir::cleanPath(docs + QStringLiteral("/Zavora"));
}

bool SessionStorage::isSafeFileName(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

bool SessionStorage::isReservedFolderName(const QString& name) {
    // File names are listed as well because a device folder called "index.json" would take the
    // very path that `indexURL` returns.
    static const char* reserved[] = {"banco", "index.json", "dispositivos.json", "Nuvem",
                                     "database.json"};
    for (const char* r : reserved)
        if (name.compare(QLatin1String(r), Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace zavora
