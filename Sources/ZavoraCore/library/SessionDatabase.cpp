// SessionDatabase: start-up, persistence, reload, track settings, track maps and channels. The
// registry and tag operations are in SessionRegistries.cpp and SessionEdits.cpp.
#include "library/SessionDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

#include "library/LibraryJson.h"
#include "library/LibraryRows.h"
#include "library/PrivateFiles.h"
#include "support/ZVLogger.h"

namespace zavora {

// Keeps the library's tags, registries, maps, channels and track settings in memory and writes
// them out after each edit. The constructor fills the fields through apply(), from the bank or
// else from database.json, and reloadFromBank() uses the same path later. An edit changes its
// field, emits that field's signal where needed and then calls save(), which takes a snapshot with
// file() and sends it to the bank, or to the JSON file when there is no bank. Names and tracks are
// matched without regard to case.
bool equalIgnoringCase(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

namespace {
template <typename T>
bool assign(T& field, const T& value) {
    // Reports whether the value really changed, so that callers can emit a signal only then and a
    // reload of identical content stays silent.
    if (field == value) return false;
    field = value;
    return true;
}
}  // namespace

// The reader takes a raw pointer and bank is copied, not moved, because the order in which
// arguments are evaluated is not fixed. With a null bank the reader is never called.
SessionDatabase::SessionDatabase(SessionStorage storage, std::shared_ptr<LibraryBank> bank,
                                 QObject* parent)
    : SessionDatabase(
          std::move(storage), bank,
          [b = bank.get()] { return LibraryRows::loadDatabase(*b); }, parent) {}

SessionDatabase::SessionDatabase(SessionStorage storage, std::shared_ptr<LibraryBank> bank,
                                 const std::function<File()>& read, QObject* parent)
    : QObject(parent), storage_(std::move(storage)) {
    if (bank) {
        try {
            // bank_ is set only after the read succeeded. If the read throws BankFailure, it stays
            // null, so this object loads from and later saves to database.json instead of writing
            // to a bank it could not read.
            apply(read());
            bank_ = std::move(bank);
            return;
        } catch (const BankFailure& e) {
            Log::download().error(
                QStringLiteral("banco local: Database ilegível, usando database.json (") +
                e.description() + u')');
        }
    }
    // A missing file leaves this empty content, and one that does not decode is replaced by a
    // fresh empty value below.
    File f;
    f.version = 2;
    QFile in(url());
    if (in.open(QIODevice::ReadOnly)) {
        try {
            f = File::fromJson(libjson::parseObject(in.readAll()));
        } catch (const libjson::DecodeError&) {
            f = File{};
        }
    }
    apply(f);
}

QString SessionDatabase::url() const {
    return QDir::cleanPath(storage_.root()) + QStringLiteral("/database.json");
}

void SessionDatabase::apply(const File& f) {
    // Signals go out one field at a time, so a listener on the tags signal still sees the previous
    // registries and maps. Sections absent from the file become empty, which clears what memory
    // held.
    setTags(f.tags);
    setItems(f.drivers.value_or(QList<DriverRecord>()));
    setItems(f.tracks.value_or(QList<TrackRecord>()));
    setItems(f.championships.value_or(QList<ChampionshipRecord>()));
    QMap<QString, QSet<QString>> d;
    if (f.dismissed)
        for (auto it = f.dismissed->cbegin(); it != f.dismissed->cend(); ++it)
            d.insert(it.key(), QSet<QString>(it.value().begin(), it.value().end()));
    setDismissed(d);
    if (assign(corners_, f.corners.value_or(QMap<QString, QList<CornerLabel>>())))
        emit cornersChanged();
    if (assign(maps_, f.maps.value_or(QList<TrackMap>()))) emit mapsChanged();
    if (assign(offsets_, f.offsets.value_or(QMap<QString, MapOffset>()))) emit offsetsChanged();
    if (assign(rotations_, f.rotations.value_or(QMap<QString, double>()))) emit rotationsChanged();
    if (assign(mathChannels_, f.mathChannels.value_or(QList<MathChannel>())))
        emit mathChannelsChanged();
}

void SessionDatabase::setTags(const QMap<QString, SessionTags>& t) {
    if (assign(tags_, t)) emit tagsChanged();
}

void SessionDatabase::setDismissed(const QMap<QString, QSet<QString>>& d) {
    if (assign(dismissed_, d)) emit dismissedChanged();
}

SessionDatabase::File SessionDatabase::file() const {
    File f;
    f.version = 2;
    f.tags = tags_;
    f.drivers = drivers_;
    f.tracks = tracks_;
    // Optional sections are written only when they hold something; apply() turns an absent one
    // back into an empty value. Tags, drivers and tracks are set even when empty.
    if (!championships_.isEmpty()) f.championships = championships_;
    if (!dismissed_.isEmpty()) {
        QMap<QString, QStringList> d;
        for (auto it = dismissed_.cbegin(); it != dismissed_.cend(); ++it) {
            QStringList names(it.value().begin(), it.value().end());
            // A QSet has no fixed order, so sorting keeps equal content equal in its written form.
            std::sort(names.begin(), names.end());
            d.insert(it.key(), names);
        }
        f.dismissed = d;
    }
    if (!corners_.isEmpty()) f.corners = corners_;
    if (!maps_.isEmpty()) f.maps = maps_;
    if (!offsets_.isEmpty()) f.offsets = offsets_;
    if (!mathChannels_.isEmpty()) f.mathChannels = mathChannels_;
    if (!rotations_.isEmpty()) f.rotations = rotations_;
    return f;
}

void SessionDatabase::save() {
    const File f = file();
    // Cleared first so that the error describes the latest save alone. The persisted signal
    // follows on failure as well as success, so a listener must look at the error to tell them
    // apart.
    lastSaveError_.reset();
    const auto failed = [this](const QString& text) {
        Log::download().error(text);
        lastSaveError_ = text;
    };
    // The callback is optional; a text from it stops the save before the bank or file is touched.
    // The edit stays in memory.
    if (const std::optional<QString> refusal =
            writeRefusal_ ? writeRefusal_() : std::optional<QString>()) {
        failed(*refusal);
        emit persisted();
        return;
    }
    if (bank_) {
        try {
            // With a bank in use, a failure is recorded and there is no fallback to database.json,
            // so the two stores do not diverge. Encoding can fail too, hence the second catch.
            LibraryRows::save(f, *bank_);
        } catch (const BankFailure& e) {
            failed(QStringLiteral("Database não gravada no banco: ") + e.description());
        } catch (const libjson::DecodeError& e) {
            failed(QStringLiteral("Database não gravada no banco: ") + e.what);
        }
        emit persisted();
        return;
    }
    PrivateFiles::makePath(storage_.root());
    QByteArray bytes;
    try {
        // Encoded before the file is opened, so a value that cannot be written leaves the stored
        // file as it was.
        bytes = libjson::pretty(f.toJson());
    } catch (const libjson::DecodeError& e) {
        failed(QStringLiteral("database.json não gravada: ") + e.what);
        emit persisted();
        return;
    }
    QSaveFile out(url());
    // QSaveFile writes to a temporary file and replaces the old one only in commit(). Permissions
    // are narrowed before the bytes go in, so the content is not exposed under wider ones.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(PrivateFiles::kFile) ||
        out.write(bytes) != bytes.size() || !out.commit())
        failed(QStringLiteral("database.json não gravada: ") + out.errorString());
    emit persisted();
}

void SessionDatabase::reloadFromBank() {
    if (!bank_) return;
    try {
        // The read finishes before apply() starts, so a BankFailure leaves the present content and
        // emits no change signals.
        apply(LibraryRows::loadDatabase(*bank_));
    } catch (const BankFailure& e) {
        Log::download().error(QStringLiteral("banco local: Database ilegível ao recarregar (") +
                              e.description() + u')');
    }
}

// ---- Track settings ----------------------------------------------------------------------------

std::optional<qsizetype> SessionDatabase::nearest(const QList<CornerLabel>& labels, double lat,
                                                  double lon) {
    std::optional<qsizetype> best;
    double bestDistance = 0;
    // Degrees become metres on a locally flat map, with longitude shrunk by the cosine of the
    // latitude. At latitude -23.5 the factor is about 0.917, so 0.0002 degrees of longitude is
    // about 20.4 m and matches, while 0.0003 is about 30.6 m and does not.
    const double k = std::cos(lat * M_PI / 180.0);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const double dx = (labels[i].lon - lon) * 111320.0 * k;
        const double dy = (labels[i].lat - lat) * 111320.0;
        const double d = std::hypot(dx, dy);
        // The limit of 30 m is inclusive, and on equal distances the earlier label stays.
        if (d <= 30.0 && (!best || d < bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

std::optional<QString> SessionDatabase::cornerName(const QString& track, double lat,
                                                   double lon) const {
    const QList<CornerLabel> list = corners_.value(cornerKey(track));
    if (auto i = nearest(list, lat, lon)) return list[*i].name;
    return std::nullopt;
}

void SessionDatabase::renameCorner(const QString& track, double lat, double lon,
                                   const QString& newName) {
    const QString name = trimWhitespaceAndLines(newName);
    const QString key = cornerKey(track);
    QList<CornerLabel> list = corners_.value(key);
    // The old label goes before the new one is added, so a rename also moves the label to the
    // given point. A name that is blank after trimming therefore deletes it.
    if (auto i = nearest(list, lat, lon)) list.removeAt(*i);
    if (!name.isEmpty()) list.append(CornerLabel{lat, lon, name});
    auto c = corners_;
    // A track without labels loses its key, so no empty lists are kept.
    if (list.isEmpty())
        c.remove(key);
    else
        c.insert(key, list);
    if (assign(corners_, c)) emit cornersChanged();
    save();
}

double SessionDatabase::mapRotation(const QString& track) const {
    return rotations_.value(cornerKey(track), 0.0);
}

void SessionDatabase::setMapRotation(const QString& track, double degrees) {
    // Brings the angle into 0 up to 360; the second fmod is needed because the first keeps the
    // sign. -90 becomes 270, 450 becomes 90 and 720 becomes 0, which is then stored as no entry.
    const double r = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
    auto rot = rotations_;
    if (!(r >= 0.001))  // also drops a NaN, which could never be stored
        rot.remove(cornerKey(track));
    else
        rot.insert(cornerKey(track), r);
    if (assign(rotations_, rot)) emit rotationsChanged();
    save();
}

MapOffset SessionDatabase::mapOffset(const QString& track) const {
    return offsets_.value(cornerKey(track), MapOffset{0, 0});
}

void SessionDatabase::setMapOffset(const QString& track, MapOffset offset) {
    // NaN is handled first because std::clamp would hand it back unchanged. An offset of 80
    // becomes 50.
    auto clamp = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -50.0, 50.0); };
    const MapOffset o{clamp(offset.east), clamp(offset.north)};
    auto off = offsets_;
    // No shift is stored as no entry, which mapOffset() reads back as zero.
    if (o.east == 0 && o.north == 0)
        off.remove(cornerKey(track));
    else
        off.insert(cornerKey(track), o);
    if (assign(offsets_, off)) emit offsetsChanged();
    save();
}

// ---- Track maps
// ----------------------------------------------------------------------------------

QList<TrackMap> SessionDatabase::mapsFor(const QString& track) const {
    QList<TrackMap> out;
    for (const TrackMap& m : maps_)
        if (equalIgnoringCase(m.track, track)) out.append(m);
    return out;
}

TrackMap SessionDatabase::saveMap(TrackMap map) {
    QString base = trimWhitespaceAndLines(map.name);
    if (base.isEmpty()) base = QStringLiteral("Mapa");
    QString candidate = base;
    // Tries the plain name, then numbers from 2: with "Mapa" and "Mapa 2" taken on this track, the
    // result is "Mapa 3". The map's own id is left out of the test, so saving it again does not
    // rename it, and other tracks may use the same name.
    for (int n = 2;; ++n) {
        const bool taken = std::any_of(maps_.cbegin(), maps_.cend(), [&](const TrackMap& m) {
            return m.id != map.id && equalIgnoringCase(m.track, map.track) &&
                   equalIgnoringCase(m.name, candidate);
        });
        if (!taken) break;
        candidate = base + u' ' + QString::number(n);
    }
    map.name = candidate;
    auto it =
        std::find_if(maps_.begin(), maps_.end(), [&](const TrackMap& m) { return m.id == map.id; });
    // A known id is replaced in its place, so the list order holds. The returned map carries the
    // final name, which may differ from the one passed in.
    if (it != maps_.end())
        *it = map;
    else
        maps_.append(map);
    emit mapsChanged();
    save();
    return map;
}

void SessionDatabase::deleteMap(const QUuid& id) {
    maps_.removeIf([&](const TrackMap& m) { return m.id == id; });
    emit mapsChanged();
    save();
}

std::optional<TrackMap> SessionDatabase::duplicateMap(const QUuid& id) {
    auto it =
        std::find_if(maps_.cbegin(), maps_.cend(), [&](const TrackMap& m) { return m.id == id; });
    if (it == maps_.cend()) return std::nullopt;
    TrackMap copy = *it;
    // Needs a new id before saveMap(), which would otherwise overwrite the original. Copying
    // "Mapa" twice gives "Mapa cópia" and then "Mapa cópia 2".
    copy.id = QUuid::createUuid();
    copy.name += QStringLiteral(" cópia");
    return saveMap(copy);
}

// ---- Channels
// ------------------------------------------------------------------------------------

void SessionDatabase::saveMathChannel(const MathChannel& channel,
                                      const std::optional<QString>& replacing) {
    const QString own = channel.name.toLower();
    QSet<QString> names{own};
    if (replacing) names.insert(replacing->toLower());
    // Finds the first channel under either the new name or the replaced one, so a renamed channel
    // keeps its position.
    auto it = std::find_if(mathChannels_.begin(), mathChannels_.end(),
                           [&](const MathChannel& c) { return names.contains(c.name.toLower()); });
    if (it == mathChannels_.end()) {
        mathChannels_.append(channel);
        emit mathChannelsChanged();
    } else {
        const qsizetype at = it - mathChannels_.begin();
        mathChannels_[at] = channel;
        emit mathChannelsChanged();
        QList<MathChannel> kept;
        for (qsizetype i = 0; i < mathChannels_.size(); ++i) {
            const QString low = mathChannels_[i].name.toLower();
            // Drops a leftover under the replaced name: with B and A stored, saving B in place of
            // A fills B's slot and removes A. The second signal below is emitted only if something
            // was dropped.
            if (i != at && names.contains(low) && low != own) continue;
            kept.append(mathChannels_[i]);
        }
        if (assign(mathChannels_, kept)) emit mathChannelsChanged();
    }
    save();
}

void SessionDatabase::removeMathChannels(const QSet<QString>& names) {
    QSet<QString> lower;
    for (const QString& n : names) lower.insert(n.toLower());
    mathChannels_.removeIf([&](const MathChannel& c) { return lower.contains(c.name.toLower()); });
    emit mathChannelsChanged();
    save();
}

int SessionDatabase::importMathChannels(const QList<MathChannel>& channels) {
    for (const MathChannel& c : channels) {
        const QString low = c.name.toLower();
        // Matches against the list as it grows, so when two imported channels share a name the
        // later one wins. Each channel emits a signal, but the save is done once at the end.
        auto it = std::find_if(mathChannels_.begin(), mathChannels_.end(),
                               [&](const MathChannel& m) { return m.name.toLower() == low; });
        if (it != mathChannels_.end())
            *it = c;
        else
            mathChannels_.append(c);
        emit mathChannelsChanged();
    }
    save();
    // Counts the channels given, replacements and repeats included, not the ones added.
    return int(channels.size());
}

QSet<QString> SessionDatabase::hiddenChannels() const {
    return dismissed_.value(QStringLiteral("channel"));
}

void SessionDatabase::hideChannels(const QSet<QString>& ids) {
    // Hidden channels share the dismissed names' storage under their own key; the union keeps
    // those hidden earlier.
    dismissed_[QStringLiteral("channel")] = hiddenChannels() | ids;
    emit dismissedChanged();
    save();
}

void SessionDatabase::restoreChannel(const QString& id) {
    QSet<QString> rest = hiddenChannels();
    rest.remove(id);
    // Removing the key with the last hidden channel keeps empty sets out of dismissed_, so file()
    // can leave the section out when nothing else is dismissed.
    if (rest.isEmpty())
        dismissed_.remove(QStringLiteral("channel"));
    else
        dismissed_[QStringLiteral("channel")] = rest;
    emit dismissedChanged();
    save();
}

bool SessionDatabase::writable() const {
    // A root that is missing or not a folder is refused before the bank is asked. After that only
    // the presence of the mark counts, whatever its value, and without a bank the folder alone
    // decides.
    if (!QFileInfo(storage_.root()).isDir()) return false;
    // The meta key the core puts on an administrator's read-only copy of another account.
    return !(bank_ && bank_->meta(QStringLiteral("admin_espelho")).has_value());
}

}  // namespace zavora
