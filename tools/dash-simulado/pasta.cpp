// Reading a folder of session files into simulated sessions.
#include "pasta.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cmath>

#include "dash/AiMProtocol.h"
#include "session/XRKReader.h"
#include "session/Zlib.h"

namespace dash_simulado {

using namespace zavora;

// Swaps month and day and pads to two digits, so "3/7/24" becomes "07/03/2024". A wrong part
// count, a non-number or an out-of-range part gives an empty string.
QString dashDate(const QString& fileDate) {
    const QStringList parts = fileDate.split(u'/');
    if (parts.size() != 3) return {};
    bool okM = false, okD = false, okY = false;
    const int month = parts[0].toInt(&okM);
    const int day = parts[1].toInt(&okD);
    int year = parts[2].toInt(&okY);
    if (!okM || !okD || !okY || month < 1 || month > 12 || day < 1 || day > 31 || year < 0) {
        return {};
    }
    if (year < 100) year += 2000;
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
    return QString::fromLatin1(text);
}

namespace {

void fillRows(MockSessionSpec& spec, const XRKSession& s) {
    spec.session.date = dashDate(s.date);
    // Eight characters is the length of "HH:MM:SS"; a time of another length leaves the field as
    // it was.
    if (s.time.size() == 8) spec.session.time = s.time;
    spec.session.laps = static_cast<qint64>(s.laps.size());
    spec.session.driver = s.driver;
    spec.session.track = s.track;
    if (const auto best = s.bestLap()) {
        spec.session.bestLapNumber = best->number;
        // Seconds become milliseconds by rounding, since truncation would lose one whenever the
        // product lands just under a whole number.
        spec.session.bestLapMs = std::llround(best->duration() * 1000);
    }
    // Only timed laps go in here, while the laps count above takes the whole list.
    for (const XRKLap& lap : s.timedLaps()) spec.lapTimesMs << std::llround(lap.duration() * 1000);
}

}  // namespace

Pasta load(const QString& folder) {
    Pasta out;
    const QDir dir(folder);
    QSet<QString> served;
    // Sorting by name settles which duplicate wins: "a_1.xrk" comes before "a_1.xrz", so the .xrk
    // is served and the other gets a warning.
    const auto files = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        const QString suffix = info.suffix().toLower();
        if (suffix != QLatin1String("xrz") && suffix != QLatin1String("xrk")) continue;
        const QString name = info.completeBaseName() + QStringLiteral(".xrz");
        if (!AiMProtocol::isValidSessionFileName(name)) {
            out.warnings << QStringLiteral("ignorado (nome inválido para o dash): ") +
                                info.fileName();
            continue;
        }
        // Names enter this set only once a session is added, so a file that could not be read does
        // not block a later one of the same name.
        if (served.contains(name)) {
            out.warnings << QStringLiteral("ignorado (nome repetido): ") + info.fileName();
            continue;
        }
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            out.warnings << QStringLiteral("ignorado (não foi possível ler): ") + info.fileName();
            continue;
        }
        const QByteArray bytes = file.readAll();
        MockSessionSpec spec;
        spec.xrz = suffix == QLatin1String("xrk") ? Zlib::storedStream(bytes) : bytes;
        // The limit applies to the bytes as served, wrapper included, and 0xFFFFFFFF is the
        // largest size a 32-bit field can hold.
        if (spec.xrz.size() > 0xFFFFFFFFLL) {
            out.warnings << QStringLiteral("ignorado (maior que 4 GiB): ") + info.fileName();
            continue;
        }
        spec.session.fileName = name;
        spec.session.size = spec.xrz.size();
        // Name and size are already set, so a throw from inflating or parsing costs only the rows
        // and the session is still appended below.
        try {
            spec.xrk = suffix == QLatin1String("xrk") ? bytes : Zlib::inflate(bytes);
            fillRows(spec, XRKReader::parse(spec.xrk));
        } catch (const std::exception& e) {
            out.warnings << QStringLiteral("servido sem dados da sessão (%1): %2")
                                .arg(QString::fromUtf8(e.what()), info.fileName());
        }
        served.insert(name);
        out.sessions << spec;
    }
    return out;
}

}  // namespace dash_simulado
