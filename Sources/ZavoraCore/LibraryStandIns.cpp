// JSON forms and derived members of the neighbouring records the library stores (see header).
#include "LibraryStandIns.h"

#include "LibraryJson.h"

#include <QStringList>
#include <QTimeZone>

namespace zavora::standin {

using namespace libjson;

// Turns the library's records into JSON objects and back, and derives their ids, titles, folder
// names and dates from the stored fields. Decoding goes through the shared libjson readers, and
// each encoder uses the same keys as its decoder. The model's text serves both as display text and
// as the stored form, so changing one of these strings would make records already saved under the
// old one fail to decode. Session dates are kept as raw text and parsed on demand, one parser
// feeding both the start time and the day folder.
QString modelText(DeviceModel m) {
    switch (m) {
    case DeviceModel::myChron6: return QStringLiteral("MyChron 6");
    case DeviceModel::myChron5: return QStringLiteral("MyChron 5");
    case DeviceModel::unknown: return QStringLiteral("MyChron");
    case DeviceModel::alfano6: return QStringLiteral("Alfano 6");
    }
    return QStringLiteral("MyChron");
}

// Inverts modelText by trying each model for an exact match. A new model must be added to this
// list too, or toJson would write a text that fromJson refuses.
std::optional<DeviceModel> modelFromText(const QString& s) {
    for (DeviceModel m : {DeviceModel::myChron6, DeviceModel::myChron5, DeviceModel::unknown,
                          DeviceModel::alfano6})
        if (modelText(m) == s)
            return m;
    return std::nullopt;
}

// A serial of 0 counts as absent, so the host then identifies the logger.
QString DeviceInfo::id() const { return serial != 0 ? QString::number(serial) : host; }

QString DeviceInfo::title() const {
    if (!name.isEmpty())
        return name;
    if (serial != 0)
        return modelText(model) + QStringLiteral(" · ") + QString::number(serial);
    return host;
}

QString DeviceInfo::displayName() const {
    if (!name.isEmpty())
        return name;
    return serial != 0 ? QString::number(serial) : host;
}

// Every model other than alfano6 falls under "MyChron", unknown included; an unnamed Alfano with
// serial 1234 gives "Alfano - 1234".
QString DeviceInfo::folderName() const {
    const QString brand = model == DeviceModel::alfano6 ? QStringLiteral("Alfano")
                                                        : QStringLiteral("MyChron");
    return brand + QStringLiteral(" - ") + displayName();
}

QJsonObject DeviceInfo::toJson() const {
    QJsonObject o{{"name", name},
                  {"serial", qint64(serial)},
                  {"firmware", firmware},
                  {"model", modelText(model)},
                  {"host", host},
                  {"wifiConfigName", wifiConfigName}};
    // An unset optional leaves its key out of the object instead of storing a placeholder value.
    if (stcpVersion)
        o.insert("stcpVersion", *stcpVersion);
    if (deviceInfoLayout)
        o.insert("deviceInfoLayout", *deviceInfoLayout);
    return o;
}

DeviceInfo DeviceInfo::fromJson(const QJsonObject& o) {
    DeviceInfo d;
    d.name = str(o, "name");
    const qint64 serial = integer(o, "serial");
    // Checked before narrowing to 32 bits: 4294967296 would otherwise wrap to 0, which id() treats
    // as no serial.
    if (serial < 0 || serial > 0xFFFFFFFFLL)
        throw DecodeError{QStringLiteral("serial fora da faixa")};
    d.serial = quint32(serial);
    d.firmware = str(o, "firmware");
    auto model = modelFromText(str(o, "model"));
    if (!model)
        throw DecodeError{QStringLiteral("modelo desconhecido")};
    d.model = *model;
    d.host = str(o, "host");
    d.wifiConfigName = str(o, "wifiConfigName");
    d.stcpVersion = optInteger(o, "stcpVersion");
    d.deviceInfoLayout = optStr(o, "deviceInfoLayout");
    return d;
}

// The size is part of the id, so the same file listed with another size counts as a different
// session.
QString DashSession::id() const {
    return fileName + u'|' + date + u'|' + time + u'|' + QString::number(size);
}

// Reads the date day first: "5/3/24" gives (2024, 3, 5). The day is only checked against 31,
// whatever the month.
std::optional<std::tuple<int, int, int>> DashSession::ymd() const {
    const QStringList parts = date.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        const QString& p = parts[i];
        // Nine digits always fit an int, so toInt below cannot overflow.
        if (p.isEmpty() || p.size() > 9)
            return std::nullopt;
        for (QChar c : p)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        v[i] = p.toInt();
    }
    const int day = v[0], month = v[1];
    int year = v[2];
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    // Two-digit years belong to this century: 24 becomes 2024 and 99 becomes 2099.
    if (year < 100)
        year += 2000;
    return std::make_tuple(year, month, day);
}

std::optional<QDateTime> DashSession::startDate() const {
    auto d = ymd();
    if (!d)
        return std::nullopt;
    const QStringList hms = time.split(u':');
    // Missing or unreadable time parts count as 0, so "14:05" means 14:05:00.
    int t[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < hms.size(); ++i)
        t[i] = hms[i].toInt();
    const QDate day(std::get<0>(*d), std::get<1>(*d), std::get<2>(*d));
    // Catches dates that ymd() lets through but the calendar lacks, such as 31/02.
    if (!day.isValid())
        return std::nullopt;
    // The zone is looked up once: asking the system for it on every call costs a file check.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    QDateTime at(day, QTime(0, 0), zone);
    return at.addSecs(qint64(t[0]) * 3600 + qint64(t[1]) * 60 + t[2]);
}

QString DashSession::dayFolder() const {
    auto d = ymd();
    if (!d)
        return QStringLiteral("sem-data");
    return QString::asprintf("%04d-%02d-%02d", std::get<0>(*d), std::get<1>(*d), std::get<2>(*d));
}

QJsonObject DashSession::toJson() const {
    QJsonObject o{{"fileName", fileName}, {"size", size},     {"date", date},  {"time", time},
                  {"laps", laps},         {"driver", driver}, {"track", track}};
    if (bestLapNumber)
        o.insert("bestLapNumber", *bestLapNumber);
    if (bestLapMs)
        o.insert("bestLapMs", *bestLapMs);
    return o;
}

DashSession DashSession::fromJson(const QJsonObject& o) {
    DashSession s;
    s.fileName = str(o, "fileName");
    s.size = integer(o, "size");
    s.date = str(o, "date");
    s.time = str(o, "time");
    s.laps = integer(o, "laps");
    s.bestLapNumber = optInteger(o, "bestLapNumber");
    s.bestLapMs = optInteger(o, "bestLapMs");
    s.driver = str(o, "driver");
    s.track = str(o, "track");
    return s;
}

QJsonObject TrackMap::toJson() const {
    // Starts from the carried fields, so the three typed members overwrite any entry of the same
    // key in rest.
    QJsonObject o = rest;
    o.insert("id", uuidText(id));
    o.insert("track", track);
    o.insert("name", name);
    return o;
}

TrackMap TrackMap::fromJson(const QJsonObject& o) {
    TrackMap m;
    m.id = uuid(o, "id");
    m.track = str(o, "track");
    m.name = str(o, "name");
    m.rest = o;
    // The typed keys are taken out so that rest holds no second copy, which would go stale after a
    // rename and still count in operator==.
    m.rest.remove("id");
    m.rest.remove("track");
    m.rest.remove("name");
    return m;
}

QJsonObject MathChannel::toJson() const {
    // JSON has no form for NaN or infinity, so the value is checked before the object is built.
    requireFinite(frequency);
    return QJsonObject{{"name", name},           {"formula", formula}, {"unit", unit},
                       {"frequency", frequency}, {"group", group},     {"comment", comment}};
}

MathChannel MathChannel::fromJson(const QJsonObject& o) {
    MathChannel c;
    c.name = str(o, "name");
    c.formula = str(o, "formula");
    c.unit = str(o, "unit");
    c.frequency = number(o, "frequency");
    c.group = str(o, "group");
    c.comment = str(o, "comment");
    return c;
}

QJsonObject MapOffset::toJson() const {
    requireFinite(east);
    requireFinite(north);
    return QJsonObject{{"east", east}, {"north", north}};
}

MapOffset MapOffset::fromJson(const QJsonObject& o) {
    return MapOffset{number(o, "east"), number(o, "north")};
}

}  // namespace zavora::standin
