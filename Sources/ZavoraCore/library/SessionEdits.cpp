// SessionDatabase: per-session tag edits and the list of library entries.
#include <cmath>

#include "library/LibraryRows.h"
#include "library/SessionDatabase.h"
#include "support/ZVLogger.h"

namespace zavora {

void SessionDatabase::update(const QStringList& keys,
                             const std::function<void(SessionTags&)>& change) {
    for (const QString& key : keys) {
        SessionTags t = tags_.value(key);
        change(t);
        const auto it = tags_.constFind(key);
        if (t.isEmpty()) {
            if (it != tags_.cend()) {
                tags_.remove(key);
                emit tagsChanged();
            }
        } else if (it == tags_.cend() || *it != t) {
            tags_.insert(key, t);
            emit tagsChanged();
        }
    }
    save();
}

void SessionDatabase::setExcludedLaps(const QString& key, const QSet<qint64>& excluded,
                                      const QList<TimedLap>& timedLaps) {
    update({key}, [&](SessionTags& t) {
        const TimedLap* best = nullptr;
        for (const TimedLap& lap : timedLaps) {
            if (excluded.contains(lap.number)) continue;
            if (!best || (lap.end - lap.start) < (best->end - best->start)) best = &lap;
        }
        if (excluded.isEmpty()) {
            t.excludedLaps.reset();
        } else {
            QList<qint64> list(excluded.begin(), excluded.end());
            std::sort(list.begin(), list.end());
            t.excludedLaps = list;
        }
        const double ms = best ? std::round((best->end - best->start) * 1000.0) : 0;
        if (!excluded.isEmpty() && best && std::isfinite(ms)) {
            t.bestLapMs = qint64(ms);
            t.bestLapNumber = best->number;
        } else {
            t.bestLapMs.reset();
            t.bestLapNumber.reset();
        }
    });
}

void SessionDatabase::setDate(const QStringList& keys, const std::optional<QString>& date,
                              const std::optional<QString>& time) {
    update(keys, [&](SessionTags& t) {
        t.date = date;
        t.time = time;
    });
}

void SessionDatabase::setLapColor(const QString& key, qint64 lap,
                                  const std::optional<QString>& color) {
    update({key}, [&](SessionTags& t) {
        QMap<QString, QString> m = t.lapColors.value_or(QMap<QString, QString>());
        if (color)
            m.insert(QString::number(lap), *color);
        else
            m.remove(QString::number(lap));
        t.lapColors = m.isEmpty() ? std::nullopt : std::optional(m);
    });
}

void SessionDatabase::setVideo(const QString& key, const std::optional<SessionVideo>& video) {
    update({key}, [&](SessionTags& t) { t.video = video; });
}

void SessionDatabase::saveNote(const QString& key, const LapNote& note) {
    update({key}, [&](SessionTags& t) {
        QList<LapNote> list = t.annotations.value_or(QList<LapNote>());
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const LapNote& n) { return n.id == note.id; });
        if (it != list.end())
            *it = note;
        else
            list.append(note);
        list.removeIf([](const LapNote& n) { return n.text.isEmpty(); });
        t.annotations = list.isEmpty() ? std::nullopt : std::optional(list);
    });
}

void SessionDatabase::removeNote(const QString& key, const QUuid& id) {
    update({key}, [&](SessionTags& t) {
        QList<LapNote> list = t.annotations.value_or(QList<LapNote>());
        list.removeIf([&](const LapNote& n) { return n.id == id; });
        t.annotations = list.isEmpty() ? std::nullopt : std::optional(list);
    });
}

void SessionDatabase::remove(const QStringList& keys) {
    for (const QString& key : keys)
        if (tags_.remove(key) > 0) emit tagsChanged();
    // Tags this computer never read may exist elsewhere (edited offline on another computer and
    // not sent yet): the deletion is stamped for them as well, so that it wins over that earlier
    // edit when the two meet. The tags it read are deleted by the save.
    if (bank_) {
        try {
            LibraryRows::bury(*bank_, Collection::tags, keys);
        } catch (const BankFailure& e) {
            Log::download().error(QStringLiteral("etiquetas não apagadas no banco: ") +
                                  e.description());
        }
    }
    save();
}

QList<DatabaseEntry> SessionDatabase::entries(const DownloadIndex& index,
                                              const QMap<QString, QString>& names) const {
    QHash<QString, QString> trackLookup, driverLookup;
    for (const TrackRecord& r : tracks_) {
        if (!r.mychronName.isEmpty()) trackLookup.insert(r.mychronName.toLower(), r.name);
        if (!r.name.isEmpty()) trackLookup.insert(r.name.toLower(), r.name);
    }
    for (const DriverRecord& r : drivers_) {
        if (!r.dashName().isEmpty()) driverLookup.insert(r.dashName().toLower(), r.name);
        if (!r.name.isEmpty()) driverLookup.insert(r.name.toLower(), r.name);
    }
    QHash<QString, std::optional<QString>> trackMemo, driverMemo;
    // The tags are walked beside the sessions rather than looked up: both are in key order
    // (a session's key is its device's, "#", and the key it is filed under), so the walk only
    // moves forward. A key that does not come after every key walked to so far (a device name
    // that another one begins with, a record filed under another key) is looked up instead.
    auto walk = tags_.cbegin();
    QString walkedTo;
    auto tagsOf = [&](const QString& key) -> const SessionTags* {
        if (walkedTo.isNull() || walkedTo < key) {
            while (walk != tags_.cend() && walk.key() < key) ++walk;
            walkedTo = key;
            return walk != tags_.cend() && walk.key() == key ? &walk.value() : nullptr;
        }
        const auto t = tags_.constFind(key);
        return t != tags_.cend() ? &t.value() : nullptr;
    };
    QList<DatabaseEntry> out;
    out.reserve(index.sessionCount());
    if (exists_.isEmpty()) exists_.reserve(index.sessionCount());
    for (auto d = index.devices.cbegin(); d != index.devices.cend(); ++d) {
        const QString deviceName = names.contains(d.key()) ? names.value(d.key()) : d->info.title();
        for (auto s = d->sessions.cbegin(); s != d->sessions.cend(); ++s) {
            const DownloadRecord& r = s.value();
            DatabaseEntry e;
            e.deviceID = d.key();
            e.deviceName = deviceName;
            e.record = r;
            if (const SessionTags* t = tagsOf(sessionKey(d.key(), r.session))) e.tags = *t;
            // Names repeat across thousands of sessions: each distinct one is lowered and looked
            // up once per call.
            auto registered = [](QHash<QString, std::optional<QString>>& memo,
                                 const QHash<QString, QString>& lookup, const QString& name) {
                auto m = memo.constFind(name);
                if (m == memo.cend()) {
                    auto it = lookup.constFind(name.toLower());
                    m = memo.insert(
                        name, it == lookup.cend() ? std::nullopt : std::optional<QString>(*it));
                }
                return *m;
            };
            if (!e.tags.track) {
                if (auto n = registered(trackMemo, trackLookup, r.session.track)) e.tags.track = n;
            }
            if (!e.tags.driver) {
                if (auto n = registered(driverMemo, driverLookup, r.session.driver))
                    e.tags.driver = n;
            }
            e.session = r.session;
            if (e.tags.date) e.session.date = *e.tags.date;
            if (e.tags.time) e.session.time = *e.tags.time;
            if (e.tags.excludedLaps && !e.tags.excludedLaps->isEmpty()) {
                e.session.bestLapMs = e.tags.bestLapMs;
                e.session.bestLapNumber = e.tags.bestLapNumber;
            }
            // One file check per stored path, kept until invalidateFiles(): rebuilding the list
            // does not touch the disk again. A path outside the library root counts as missing.
            // The checks list each folder once rather than asking about every file.
            auto hit = exists_.constFind(r.xrzPath);
            if (hit == exists_.cend()) {
                if (!files_) files_.emplace(storage_);
                hit = exists_.insert(r.xrzPath, files_->isFile(r.xrzPath));
            }
            e.fileExists = *hit;
            e.root = storage_.root();
            out.append(std::move(e));
        }
    }
    Browse::sortInPlace(out, DatabaseSort::newest);
    return out;
}

}  // namespace zavora
