// Library entries written by hand for the tests of the screens' decisions.
#pragma once

#include <optional>

#include "library/DatabaseEntry.h"

namespace zavora::test {

// Holds the parts of an entry with usable defaults. The setters return the object itself, so calls
// chain, as in E().by("Ana").lap(58231), and the result converts to a DatabaseEntry where one is
// expected.
struct E {
    QString device = QStringLiteral("6013142");
    QString file = QStringLiteral("a.xrz");
    QString date = QStringLiteral("07/03/2024");
    QString time = QStringLiteral("14:05:09");
    QString driver;
    QString track;
    std::optional<qint64> best;
    qint64 laps = 0;
    qint64 size = 1000;
    QString deviceName = QStringLiteral("Kart 7");
    SessionTags tags;
    bool fileExists = true;

    E& f(QString v) { return file = std::move(v), *this; }
    E& on(QString d, QString t = QStringLiteral("10:00:00")) {
        date = std::move(d);
        time = std::move(t);
        return *this;
    }
    E& by(QString v) { return driver = std::move(v), *this; }
    E& at(QString v) { return track = std::move(v), *this; }
    // Sets the best lap and the lap count together: leaving out the count gives 5, even for a null
    // best.
    E& lap(std::optional<qint64> v, qint64 count = 5) {
        best = v;
        laps = count;
        return *this;
    }
    // Tags are kept apart from the driver and track above, which stand for the file's own values.
    E& tag(DatabaseField field, QString v) {
        tags.set(field, v);
        return *this;
    }
    E& dev(QString id, QString name) {
        device = std::move(id);
        deviceName = std::move(name);
        return *this;
    }

    // The same session goes into the entry and its record; the tags are not merged into either.
    DatabaseEntry make() const {
        DatabaseEntry e;
        e.deviceID = device;
        e.deviceName = deviceName;
        DashSession s;
        s.fileName = file;
        s.date = date;
        s.time = time;
        s.driver = driver;
        s.track = track;
        s.bestLapMs = best;
        // The lap number is fixed at 3 and is set only when there is a best time.
        if (best) s.bestLapNumber = 3;
        s.laps = laps;
        s.size = size;
        e.session = s;
        e.record.session = s;
        e.tags = tags;
        e.fileExists = fileExists;
        return e;
    }
    operator DatabaseEntry() const { return make(); }
};

}  // namespace zavora::test
