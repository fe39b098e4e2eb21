// The fixture library (see LibraryFixture.h). Files go through SessionStorage exactly as a
// download's do, so paths, day folders and inflated copies are the real ones.
#include "LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QUuid>
#include <cmath>

#include "downloads/DownloadsStore.h"
#include "fixture.h"
#include "library/LibraryRows.h"
#include "library/LocalDatabaseBank.h"
#include "library/SessionDatabase.h"
#include "library/SessionStorage.h"
#include "platform/DesktopFiles.h"
#include "session/XRKReader.h"

namespace zavora::dbfixture {

namespace {

// Copies the bytes, so the result stays valid after a temporary passed in by a caller is gone.
QByteArray bytesOf(const fixture::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// "dd/MM/yyyy" as the logger's own header writes it ("MM/dd/yyyy").
std::string fileDate(const QString& date) {
    const QStringList p = date.split(u'/');
    // An empty date splits into one part and passes through unchanged, which lets a session
    // without a date be built.
    if (p.size() != 3) return date.toStdString();
    // Day and month trade places: "02/03/2024", the second of March, becomes "03/02/2024".
    return (p[1] + u'/' + p[0] + u'/' + p[2]).toStdString();
}

// Derives the summary fields from the lap list. Lap numbers are positions in the whole list
// counted from 1, so after an out lap the first timed lap is number 2. For timed laps of 58.913,
// 58.402 and 59.118 the best is 58402 ms, lap 3.
void fillLaps(DashSession& s, const QList<Lap>& laps) {
    s.laps = laps.size();
    std::optional<qint64> best;
    for (int i = 0; i < laps.size(); ++i) {
        if (laps[i].kind != Lap::timed) continue;
        const qint64 ms = std::llround(laps[i].seconds * 1000.0);
        // The strict comparison keeps the earlier of two laps equal to the millisecond.
        if (!best || ms < *best) {
            best = ms;
            s.bestLapNumber = i + 1;
        }
    }
    s.bestLapMs = best;
    // Without a timed lap both best-lap fields end up empty, so a number never stands without its
    // time.
    if (!best) s.bestLapNumber.reset();
}

}  // namespace

// Only the name and serial vary. The serial also goes into the Wi-Fi name, so 6013142 gives
// "AiM-MYC6-6013142", while the host is the same for every dash made here.
DeviceInfo dash(const QString& name, quint32 serial) {
    DeviceInfo d;
    d.name = name;
    d.serial = serial;
    d.firmware = QStringLiteral("1.0");
    d.model = DeviceModel::myChron6;
    d.host = QStringLiteral("10.0.0.1");
    d.wifiConfigName = QStringLiteral("AiM-MYC6-") + QString::number(serial);
    return d;
}

// An empty list of seconds still gives two laps, the out lap and the in lap, which makes a session
// with no best lap.
QList<Lap> laps(const QList<double>& seconds, double out, double in) {
    QList<Lap> list{Lap{Lap::out, out}};
    for (double s : seconds) list.append(Lap{Lap::timed, s});
    list.append(Lap{Lap::in, in});
    return list;
}

// Translates the spec into the fixture writer's scenario. The same spec is used by add for the
// record, so the file and its row agree on driver, track, date and laps.
QByteArray xrk(const SessionSpec& spec) {
    fixture::Scenario s;
    s.driver = spec.driver.toStdString();
    s.track = spec.track.toStdString();
    s.date = fileDate(spec.date);
    s.time = spec.time.toStdString();
    s.gps_hz = 2;
    for (const Lap& l : spec.laps) {
        // The kinds are matched by name, so the two enums need not list them in the same order.
        const fixture::LapKind kind = l.kind == Lap::out  ? fixture::LapKind::out
                                      : l.kind == Lap::in ? fixture::LapKind::in
                                                          : fixture::LapKind::timed;
        s.laps.push_back({kind, l.seconds});
    }
    fixture::ChannelDef rpm{1, "RPM", "RPM", 15, 0, 2, 200000};
    // The RPM trace is a sine between 8000 and 10000 that repeats about every 6.3 seconds.
    s.channels.push_back({rpm, [](double t) { return 9000 + 1000 * std::sin(t); }, 25});
    return bytesOf(fixture::make_xrk(s));
}

// The download moment is a fixed local time, so each session recorded by a builder carries the
// same one and runs do not differ by the clock.
LibraryBuilder::LibraryBuilder(QString root)
    : m_root(std::move(root)),
      m_at(QDateTime(QDate(2024, 3, 7), QTime(9, 30), QTimeZone::systemTimeZone())) {
    // Uses the member because the parameter has already been moved from.
    QDir().mkpath(m_root);
}

// Makes the file's bytes, fills the session as a dash would list it, places the file in one of
// three ways and records it in the index. The index stays in memory until save is called.
QString LibraryBuilder::add(const DeviceInfo& device, const SessionSpec& spec) {
    const SessionStorage storage(m_root);
    const QByteArray plain = xrk(spec);
    const bool isXRK = spec.file.endsWith(QLatin1String(".xrk"), Qt::CaseInsensitive);
    const QByteArray stored =
        isXRK ? plain : bytesOf(fixture::make_xrz(fixture::Bytes(plain.cbegin(), plain.cend())));
    DashSession session;
    session.fileName = spec.file;
    // The size is that of the bytes as stored: compressed for an .xrz, plain for an .xrk.
    session.size = stored.size();
    session.date = spec.date;
    session.time = spec.time;
    session.driver = spec.driver;
    session.track = spec.track;
    fillLaps(session, spec.laps);

    StoredSession where;
    const QString dayDir = storage.deviceFolder(device, false, std::nullopt) + session.dayFolder();
    // The record gets the path the file would have, but neither folder nor file is created, and no
    // inflated copy is named.
    if (!spec.writeFile) {
        where.xrz = dayDir + u'/' + spec.file;
    } else if (isXRK) {
        // This branch does not go through SessionStorage::store, so it creates the day folder
        // itself. The plain file doubles as its own inflated copy, which is why both paths are the
        // same.
        QDir().mkpath(dayDir);
        where.xrz = dayDir + u'/' + spec.file;
        where.xrk = where.xrz;
        QFile f(where.xrz);
        // A short write counts as a failure too, so a truncated file never gets recorded.
        if (!f.open(QIODevice::WriteOnly) || f.write(stored) != stored.size())
            throw std::runtime_error("fixture: cannot write " + where.xrz.toStdString());
    } else {
        // The random part of the name keeps fixtures built at the same time from writing over each
        // other's temporary file.
        const QString temp = QDir::tempPath() + QStringLiteral("/velmora-fixture-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces) +
                             QStringLiteral(".xrz");
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly) || f.write(stored) != stored.size())
            throw std::runtime_error("fixture: cannot write " + temp.toStdString());
        // Closing flushes the buffered bytes to disk before store takes the file by its path.
        f.close();
        where = storage.store(temp, device, session, false, std::nullopt, &m_index);
    }
    // Out and in laps are included here, unlike in the best-lap search, so positions in this list
    // match the lap numbers.
    QList<qint64> times;
    for (const Lap& l : spec.laps) times.append(std::llround(l.seconds * 1000.0));
    m_index.markDownloaded(session, device, where, times, false, std::nullopt, m_at);
    return device.id() + u'#' + session.id();
}

// Passes no lap times where add passes a list; the count and best lap come from the session as the
// caller filled it.
QString LibraryBuilder::addRecord(const DeviceInfo& device, const DashSession& session) {
    const SessionStorage storage(m_root);
    StoredSession where;
    where.xrz = storage.deviceFolder(device, false, std::nullopt) + session.dayFolder() + u'/' +
                session.fileName;
    m_index.markDownloaded(session, device, where, std::nullopt, false, std::nullopt, m_at);
    return device.id() + u'#' + session.id();
}

// Call it after the last add, since records added later are not in what it wrote. The flag chooses
// between the record database and the JSON index.
void LibraryBuilder::save(bool withBank) {
    const SessionStorage storage(m_root);
    if (!withBank) {
        m_index.save(storage.indexURL());
        return;
    }
    auto bank = LocalDatabaseBank::open(storage);
    // Throwing here keeps a test from going on with a library that has no records.
    if (!bank) throw std::runtime_error("fixture: the library's record database did not open");
    LibraryRows::save(m_index, *bank, storage);
}

Staged buildStaged(const QString& root, bool bank) {
    LibraryBuilder b(root);
    const DeviceInfo kart7 = dash(QStringLiteral("Kart 7"), 6013142);
    const DeviceInfo kart12 = dash(QStringLiteral("Kart 12"), 6013150);
    const DeviceInfo imported = DownloadsStore::importDevice();
    const QString granja = QStringLiteral("GRANJA VIANA");
    Staged s;
    // Each key goes into the full list as it is added, so sessions without a field of their own
    // can still be found by file name in tagStaged.
    auto add = [&](const DeviceInfo& d, SessionSpec spec) {
        const QString key = b.add(d, spec);
        s.all.append(key);
        return key;
    };
    // The five lap times are repeated in tagStaged, where the excluded lap is set; a change here
    // must be made there as well.
    s.joaoMarch = add(kart7, {QStringLiteral("a_0041.xrz"), QStringLiteral("02/03/2024"),
                              QStringLiteral("10:12:40"), QStringLiteral("JOAO S"), granja,
                              laps({58.913, 58.402, 59.118, 58.655, 58.781})});
    s.joaoMarch2 = add(kart7, {QStringLiteral("a_0042.xrz"), QStringLiteral("02/03/2024"),
                               QStringLiteral("11:05:02"), QStringLiteral("JOAO S"), granja,
                               laps({58.644, 58.231, 58.507, 58.390})});
    s.anaMarch = add(kart7, {QStringLiteral("a_0043.xrz"), QStringLiteral("02/03/2024"),
                             QStringLiteral("15:40:18"), QStringLiteral("Ana Souza"), granja,
                             laps({57.902, 57.655, 57.811, 58.020, 57.734, 57.690})});
    add(kart7,
        {QStringLiteral("a_0044.xrz"), QStringLiteral("06/03/2024"), QStringLiteral("13:47:25"),
         QStringLiteral("JOAO S"), granja, laps({58.120, 58.077, 58.301})});
    add(kart12,
        {QStringLiteral("b_0111.xrz"), QStringLiteral("06/03/2024"), QStringLiteral("14:30:51"),
         QStringLiteral("Ana Souza"), granja, laps({57.588, 57.421, 57.602, 57.499})});
    s.marcosFeb =
        add(kart12, {QStringLiteral("b_0107.xrz"), QStringLiteral("24/02/2024"),
                     QStringLiteral("09:31:55"), QStringLiteral("Marcos Lima"),
                     QStringLiteral("ALDEIA DA SERRA"), laps({51.204, 50.876, 50.911, 51.020})});
    s.marcosFebNone =
        add(kart12, {QStringLiteral("b_0108.xrz"), QStringLiteral("24/02/2024"),
                     QStringLiteral("10:02:11"), QStringLiteral("Marcos Lima"),
                     QStringLiteral("ALDEIA DA SERRA"), laps({50.990, 50.801, 50.844})});
    s.anaFeb = add(kart12, {QStringLiteral("b_0110.xrz"), QStringLiteral("10/02/2024"),
                            QStringLiteral("14:22:07"), QStringLiteral("Ana Souza"),
                            QStringLiteral("Interlagos Kart"),
                            laps({62.310, 61.984, 62.045, 62.118, 61.990})});
    add(kart7, {QStringLiteral("a_0035.xrz"), QStringLiteral("10/02/2024"),
                QStringLiteral("15:02:44"), QStringLiteral("JOAO S"),
                QStringLiteral("Interlagos Kart"), laps({62.877, 62.402, 62.519})});
    s.joaoJan = add(kart7, {QStringLiteral("a_0031.xrz"), QStringLiteral("27/01/2024"),
                            QStringLiteral("16:18:33"), QStringLiteral("JOAO S"),
                            QStringLiteral("Interlagos Kart"), laps({63.114, 62.780, 62.951})});
    add(kart12,
        {QStringLiteral("b_0099.xrz"), QStringLiteral("13/01/2024"), QStringLiteral("17:01:29"),
         QStringLiteral("Marcos Lima"), granja, laps({59.440, 59.102, 59.231})});
    // The .xrk name sends this one through the branch of add that writes the file straight into
    // the library.
    s.imported = add(imported, {QStringLiteral("treino_celular.xrk"), QStringLiteral("20/01/2024"),
                                QStringLiteral("08:50:12"), QString(),
                                QStringLiteral("Interlagos Kart"), laps({64.005, 63.512, 63.788})});
    // The final false leaves the file unwritten, so only the record exists.
    s.missing = add(imported,
                    {QStringLiteral("a_0012.xrz"), QStringLiteral("13/01/2024"),
                     QStringLiteral("09:44:03"), QString(), QString(), laps({60.5, 60.1}), false});
    // No date, time, driver, track or timed lap: the row with the least data a screen has to show.
    add(imported, {QStringLiteral("sessao sem data.xrz"), QString(), QString(), QString(),
                   QString(), laps({})});
    b.save(bank);
    return s;
}

// Expects the keys from buildStaged on the same library. It saves the championships, then sets
// driver, championship and category, then the tracks, and last the single-session cases: corrected
// start, notes and excluded lap.
void tagStaged(SessionDatabase& db, const Staged& s) {
    ChampionshipRecord copa;
    copa.name = QStringLiteral("Copa São Paulo Light");
    copa.track = QStringLiteral("Kartódromo Granja Viana");
    copa.season = QStringLiteral("2024");
    // The categories are one string with a line break between entries.
    copa.category = QStringLiteral("Júnior\nSênior\nGraduados");
    db.saveRecord(copa);
    ChampionshipRecord verao;
    verao.name = QStringLiteral("Festival de Verão");
    verao.category = QStringLiteral("Sênior\nGraduados");
    db.saveRecord(verao);

    const QString copaName = copa.name;
    const QString granja = QStringLiteral("Kartódromo Granja Viana");
    // An empty argument leaves its field alone, so calls can be layered: one sets the driver on
    // five sessions and the next adds championship and category to three of them without touching
    // the driver.
    auto tag = [&](const QStringList& keys, const QString& driver, const QString& champ,
                   const QString& kart) {
        db.update(keys, [&](SessionTags& t) {
            if (!driver.isEmpty()) t.set(DatabaseField::driver, driver);
            if (!champ.isEmpty()) t.set(DatabaseField::championship, champ);
            if (!kart.isEmpty()) t.set(DatabaseField::kart, kart);
        });
    };
    // The "#" and "|" around the name tie the match to the whole file name within the key. A name
    // that is not found gives an empty string.
    auto keyOf = [&](const char* file) {
        for (const QString& k : s.all)
            if (k.contains(u'#' + QLatin1String(file) + u'|')) return k;
        return QString();
    };
    const QStringList joao{s.joaoMarch, s.joaoMarch2, keyOf("a_0044.xrz"), keyOf("a_0035.xrz"),
                           s.joaoJan};
    // The files say "JOAO S", so these sessions show a tag that differs from the file's own
    // driver.
    tag(joao, QStringLiteral("João Silva"), QString(), QString());
    tag({s.joaoMarch, s.joaoMarch2, keyOf("a_0044.xrz")}, QString(), copaName,
        QStringLiteral("Júnior"));
    tag({s.anaMarch, keyOf("b_0111.xrz")}, QString(), copaName, QStringLiteral("Sênior"));
    // "Super Light" is deliberately absent from the category list saved above, and the next call
    // leaves the category unset, giving two different odd cases.
    tag({s.marcosFeb}, QString(), copaName, QStringLiteral("Super Light"));
    tag({s.marcosFebNone}, QString(), copaName, QString());
    tag({s.anaFeb}, QString(), QStringLiteral("Festival de Verão"), QStringLiteral("Sênior"));
    tag({keyOf("b_0099.xrz")}, QString(), QStringLiteral("Festival de Verão"),
        QStringLiteral("Graduados"));
    QStringList granjaKeys, aldeia;
    for (const QString& k : s.all) {
        // These four keep whatever track their file gave. Of the other ten, two go to Aldeia da
        // Serra, two are passed over by the last test and six get the Granja Viana tag.
        if (k == s.anaFeb || k == s.joaoJan || k == s.imported || k == s.missing) continue;
        if (k == s.marcosFeb || k == s.marcosFebNone)
            aldeia.append(k);
        else if (k != keyOf("a_0035.xrz") && k != keyOf("sessao sem data.xrz"))
            granjaKeys.append(k);
    }
    db.update(granjaKeys, [&](SessionTags& t) { t.set(DatabaseField::track, granja); });
    db.update(aldeia, [&](SessionTags& t) {
        t.set(DatabaseField::track, QStringLiteral("Kartódromo Aldeia da Serra"));
    });
    // The dash's clock was an hour ahead on that morning.
    db.setDate({s.joaoMarch}, QStringLiteral("02/03/2024"), QStringLiteral("09:12:40"));
    db.update({s.imported}, [](SessionTags& t) {
        t.notes = QStringLiteral("Treino com pneus novos; chuva na última volta.");
    });
    // Lap 3 of that session was cut short by a spin.
    const QList<TimedLap> timed{{2, 72.4, 72.4 + 58.913},
                                {3, 131.313, 131.313 + 58.402},
                                {4, 189.715, 189.715 + 59.118},
                                {5, 248.833, 248.833 + 58.655},
                                {6, 307.488, 307.488 + 58.781}};
    // The timed laps start at 72.4 s, the length of the default out lap, and each begins where the
    // one before ends: 72.4 + 58.913 = 131.313. Lap 3, at 58.402 s, is the fastest of the five, so
    // leaving it out makes lap 5 at 58.655 s the best.
    db.setExcludedLaps(s.joaoMarch, {3}, timed);
}

// The bank flag pairs with the one given when the library was saved: a library written as JSON is
// opened with false.
std::unique_ptr<DownloadsStore> openStore(const QString& root, std::shared_ptr<DesktopFiles> files,
                                          bool bank) {
    DownloadsStore::Options o;
    o.desktopFiles = std::move(files);
    // Assigning an empty pointer says outright that there is no bank, which differs from leaving
    // the option untouched.
    if (!bank) o.bank = std::shared_ptr<LibraryBank>();
    auto store = std::make_unique<DownloadsStore>(SessionStorage(root), DownloadsStore::Clients{},
                                                  o, nullptr);
    store->refreshOnOpen = false;
    return store;
}

// Every value is computed from the row number, so the same count gives the same library each time.
// A driver stays on one device because 12 is a multiple of 3.
QStringList buildLarge(const QString& root, int count) {
    LibraryBuilder b(root);
    const DeviceInfo devices[] = {dash(QStringLiteral("Kart 7"), 6013142),
                                  dash(QStringLiteral("Kart 12"), 6013150),
                                  DownloadsStore::importDevice()};
    static const char* drivers[] = {"João Silva",   "Ana Souza",    "Marcos Lima", "Beatriz Rocha",
                                    "Carlos Dias",  "Daniela Reis", "Eduardo Paz", "Fernanda Luz",
                                    "Gustavo Melo", "Helena Cruz",  "Igor Nunes",  "Júlia Prado"};
    static const char* tracks[] = {"Granja Viana",
                                   "Aldeia da Serra",
                                   "Interlagos Kart",
                                   "Speed Park",
                                   "Kartódromo Beto Carrero",
                                   "San Marino",
                                   "Itu",
                                   "Cascavel",
                                   "Paladino"};
    QStringList keys;
    for (int i = 0; i < count; ++i) {
        DashSession s;
        s.fileName = QStringLiteral("a_%1.xrz").arg(i, 5, 10, QChar('0'));
        s.size = 180000 + i;
        // Days stop at 28 so each date exists in any month. The month moves on every 28 rows and
        // the year every 336, so row 30 is 03/02/2021; the dates start over after 1344 rows.
        s.date = QStringLiteral("%1/%2/%3")
                     .arg(1 + i % 28, 2, 10, QChar('0'))
                     .arg(1 + (i / 28) % 12, 2, 10, QChar('0'))
                     .arg(2021 + (i / 336) % 4);
        s.time = QStringLiteral("%1:%2:%3")
                     .arg(8 + i % 10, 2, 10, QChar('0'))
                     .arg(i % 60, 2, 10, QChar('0'))
                     .arg((i * 7) % 60, 2, 10, QChar('0'));
        // Counts run from 8 to 16 and best-lap numbers from 2 to 6, so the best lap is always
        // within the session.
        s.laps = 8 + i % 9;
        s.bestLapNumber = 2 + i % 5;
        // Times lie between 55000 and 63999 ms. As 37 and 9000 share no factor, a time repeats
        // only after 9000 rows.
        s.bestLapMs = 55000 + (i * 37) % 9000;
        s.driver = QString::fromUtf8(drivers[i % 12]);
        // Three rows in a row share a track, one for each device.
        s.track = QString::fromUtf8(tracks[(i / 3) % 9]);
        keys.append(b.addRecord(devices[i % 3], s));
    }
    // One save after the loop writes the whole index, instead of one for each record.
    b.save();
    return keys;
}

// Gives each of the 12 championship and category pairs its own slice of the keys and a single
// update.
void tagLarge(SessionDatabase& db, const QStringList& keys) {
    static const char* champs[] = {"Copa São Paulo Light", "Festival de Verão", "Copa Paulista",
                                   "Endurance 500"};
    static const char* karts[] = {"Júnior", "Sênior", "Graduados"};
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 3; ++k) {
            QStringList some;
            // Starts run from 0 to 11 and the step is 13, so no key falls in two groups and every
            // thirteenth stays untagged. For c = 1 and k = 2 the rows are 5, 18, 31 and so on.
            for (int i = c * 3 + k; i < keys.size(); i += 13) some.append(keys[i]);
            db.update(some, [&](SessionTags& t) {
                t.set(DatabaseField::championship, QString::fromUtf8(champs[c]));
                t.set(DatabaseField::kart, QString::fromUtf8(karts[k]));
                t.notes = QStringLiteral("Treino %1").arg(c * 3 + k);
            });
        }
    }
}

}  // namespace zavora::dbfixture
