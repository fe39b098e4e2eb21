// Download index records, their "index.json" form and the index operations (see header).
#include "library/DownloadIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>

#include "library/LibraryJson.h"
#include "library/PrivateFiles.h"

namespace zavora {

using namespace libjson;

// Optionals that are unset leave their key out rather than writing null, so a record without an
// inflated copy has no "xrkPath" key at all.
QJsonObject DownloadRecord::toJson() const {
    QJsonObject o{{"session", session.toJson()},
                  {"xrzPath", xrzPath},
                  {"downloadedAt", isoDate(downloadedAt)}};
    if (xrkPath) o.insert("xrkPath", *xrkPath);
    if (lapTimesMs) o.insert("lapTimesMs", integers(*lapTimesMs));
    return o;
}

DownloadRecord DownloadRecord::fromJson(const QJsonObject& o) {
    DownloadRecord r;
    r.session = libjson::required(DashSession::fromJson(object(o, "session")), "session");
    r.xrzPath = str(o, "xrzPath");
    r.xrkPath = optStr(o, "xrkPath");
    r.downloadedAt = date(o, "downloadedAt");
    r.lapTimesMs = optIntegers(o, "lapTimesMs");
    return r;
}

QJsonObject DeviceRecord::toJson() const {
    QJsonObject s;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        s.insert(it.key(), it.value().toJson());
    QJsonObject o{{"info", info.toJson()}, {"sessions", s}};
    if (lastSeen) o.insert("lastSeen", isoDate(*lastSeen));
    if (serialFolder) o.insert("serialFolder", *serialFolder);
    if (folder) o.insert("folder", *folder);
    return o;
}

// Session keys are taken from the JSON as they stand, not rebuilt from each record's session, so
// record() finds an entry only if its stored key equals session.id().
DeviceRecord DeviceRecord::fromJson(const QJsonObject& o) {
    DeviceRecord d;
    d.info = libjson::required(DeviceInfo::fromJson(object(o, "info")), "info");
    d.lastSeen = optDate(o, "lastSeen");
    const QJsonObject s = object(o, "sessions");
    for (auto it = s.begin(); it != s.end(); ++it)
        d.sessions.insert(it.key(), DownloadRecord::fromJson(toObject(it.value())));
    d.serialFolder = optBoolean(o, "serialFolder");
    d.folder = optStr(o, "folder");
    return d;
}

QJsonObject DownloadIndex::toJson() const {
    QJsonObject d;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it)
        d.insert(it.key(), it.value().toJson());
    return QJsonObject{{"version", version}, {"devices", d}};
}

DownloadIndex DownloadIndex::fromJson(const QJsonObject& o) {
    DownloadIndex idx;
    // The version is carried through to toJson() unchanged; decoding does not branch on it.
    idx.version = integer(o, "version");
    const QJsonObject d = object(o, "devices");
    for (auto it = d.begin(); it != d.end(); ++it)
        idx.devices.insert(it.key(), DeviceRecord::fromJson(toObject(it.value())));
    return idx;
}

// A file that cannot be opened and one that fails to decode both give a default index, and the
// result does not tell which happened. Decoding is all or nothing: a DecodeError from a single
// record drops the whole index, not just that record.
DownloadIndex DownloadIndex::load(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return DownloadIndex{};
    try {
        return fromJson(parseObject(f.readAll()));
    } catch (const DecodeError&) {
        return DownloadIndex{};
    }
}

void DownloadIndex::save(const QString& file) const {
    const QString dir = QFileInfo(file).absolutePath();
    if (!PrivateFiles::makePath(dir))
        throw StorageError(QStringLiteral("não foi possível criar ") + dir);
    // The bytes are built before the file is opened, so an encoding failure leaves the index on
    // disk untouched. It is rethrown as StorageError, the type the other failures here use.
    QByteArray bytes;
    try {
        bytes = pretty(toJson());
    } catch (const DecodeError& e) {
        throw StorageError(e.what);
    }
    QSaveFile out(file);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). The checks
    // short-circuit, so a failed or partial write never reaches commit() and the old index
    // survives. Permissions are set before the content is written.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(PrivateFiles::kFile) ||
        out.write(bytes) != bytes.size() || !out.commit())
        throw StorageError(QStringLiteral("não foi possível gravar ") + file +
                           QStringLiteral(": ") + out.errorString());
}

// Adds the device or refreshes it: info and lastSeen are overwritten, even by an earlier time,
// while sessions and folder settings are kept.
void DownloadIndex::touch(const DeviceInfo& device, const QDateTime& at) {
    const QString key = device.id();
    DeviceRecord rec =
        devices.value(key, DeviceRecord{device, std::nullopt, {}, std::nullopt, std::nullopt});
    rec.info = device;
    rec.lastSeen = at;
    devices.insert(key, rec);
}

void DownloadIndex::markDownloaded(const DashSession& session, const DeviceInfo& device,
                                   const StoredSession& stored,
                                   const std::optional<QList<qint64>>& lapTimesMs,
                                   bool serialFolder, const std::optional<QString>& folder,
                                   const QDateTime& at) {
    // Must come first: it creates the device's record if needed, so the operator[] below finds a
    // filled one instead of inserting a blank.
    touch(device, at);
    DeviceRecord& rec = devices[device.id()];
    rec.serialFolder = serialFolder;
    rec.folder = folder;
    // Keyed by session id, so a repeated download replaces the earlier record and sessionCount()
    // stays the same.
    rec.sessions.insert(session.id(),
                        DownloadRecord{session, stored.xrz, stored.xrk, at, lapTimesMs});
}

// Returns a copy, so changing it does not alter the index. The device argument is the map key, as
// DeviceInfo::id() gives it.
std::optional<DownloadRecord> DownloadIndex::record(const DashSession& session,
                                                    const QString& device) const {
    auto d = devices.constFind(device);
    if (d == devices.cend()) return std::nullopt;
    auto s = d->sessions.constFind(session.id());
    if (s == d->sessions.cend()) return std::nullopt;
    return *s;
}

bool DownloadIndex::isDownloaded(const DashSession& session, const QString& device) const {
    return record(session, device).has_value();
}

bool DownloadIndex::rewritePaths(const QString& from, const QString& to) {
    // The slash limits matches to whole folder names: "a/lib" matches "a/lib/x.xrz" but not
    // "a/library/x.xrz". Neither argument should end in a slash.
    const QString prefix = from + u'/';
    bool changed = false;
    auto fix = [&](QString& p) {
        if (p.startsWith(prefix)) {
            // The tail keeps its leading slash: from "old" to "new", "old/x.xrz" becomes "new" +
            // "/x.xrz".
            p = to + p.mid(from.size());
            changed = true;
        }
    };
    for (DeviceRecord& d : devices)
        for (DownloadRecord& r : d.sessions) {
            fix(r.xrzPath);
            if (r.xrkPath) fix(*r.xrkPath);
        }
    return changed;
}

bool DownloadIndex::folderTakenByOther(const QString& folderName, const QString& deviceKey,
                                       const SessionStorage& storage) const {
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        if (it.key() == deviceKey) continue;
        const DeviceRecord& d = it.value();
        const QString dir = storage.deviceFolder(d.info, d.serialFolder.value_or(false), d.folder);
        // The last character is dropped as a trailing separator, because fileName() is empty for a
        // path ending in one. Only the last folder name is compared, ignoring case, since some
        // file systems treat such names as one folder.
        if (QFileInfo(dir.chopped(1)).fileName().compare(folderName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool DownloadIndex::pathTakenByOther(const QString& path, const QString& deviceKey,
                                     const QString& sessionId) const {
    const QString clean = QDir::cleanPath(path);
    for (auto d = devices.cbegin(); d != devices.cend(); ++d)
        for (auto s = d->sessions.cbegin(); s != d->sessions.cend(); ++s) {
            // Only the exact device and session pair is skipped; the same session id under another
            // device still counts as a clash.
            if (d.key() == deviceKey && s.key() == sessionId) continue;
            // cleanPath works on text alone, so "a//x.xrz" equals "a/x.xrz", but links are not
            // followed and case matters.
            if (QDir::cleanPath(s->xrzPath) == clean) return true;
            if (s->xrkPath && QDir::cleanPath(*s->xrkPath) == clean) return true;
        }
    return false;
}

// Counts per device, so a session id held by two devices counts twice.
int DownloadIndex::sessionCount() const {
    int n = 0;
    for (const DeviceRecord& d : devices) n += int(d.sessions.size());
    return n;
}

}  // namespace zavora
