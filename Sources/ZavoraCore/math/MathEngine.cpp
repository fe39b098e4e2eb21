// Evaluation sends the core a trimmed copy of the session: the channels a formula can read are
// named in the formulas (operation 53 lists them), and the GPS track is only consulted for the
// span of a session without laps, so two fixes suffice. The reply's error pairs are read into a
// hash, a later pair replacing an earlier one of the same name.
//
// Import of ".ajmc" files: each object's "generated_channel_name" (or else "name") is the
// channel's name, "formula" is required, "unit", "frequency", "area" and "comment" are optional
// (a JSON null counts as absent). A value of the wrong type anywhere refuses the whole file.
#include "math/MathEngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <utility>

#include "bridge/Nucleo.h"
#include "math/MathError.h"
#include "session/SessionWire.h"

namespace zavora::MathEngine {

namespace {

// Blanks trimmed from names: tab and the Unicode space separators, never line breaks.
bool isBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimBlanks(const QString& s) {
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && isBlank(s.at(a))) ++a;
    while (b > a && isBlank(s.at(b - 1))) --b;
    return s.mid(a, b - a);
}

[[noreturn]] void refuse(const QString& why) {
    throw MathError(QStringLiteral("Arquivo .ajmc inválido: ") + why);
}

// An optional string key: absent or null gives nothing; another type refuses the file.
std::optional<QString> optString(const QJsonObject& o, const char* key, int item) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) {
        refuse(QStringLiteral("o campo \"%1\" do item %2 não é texto")
                   .arg(QLatin1String(key))
                   .arg(item));
    }
    return v.toString();
}

}  // namespace

std::optional<QString> check(const QString& formula) {
    try {
        return Nucleo::call(
            Nucleo::Op::mathCheck, [&](WireWriter& w) { w.str(formula); },
            [](WireReader& r) { return r.optStr(); });
    } catch (const Nucleo::Failure& f) {
        return f.message;  // the formula cannot be checked: that is its error
    }
}

std::optional<QStringList> references(const QString& formula) {
    try {
        return Nucleo::call(
            Nucleo::Op::mathReferences, [&](WireWriter& w) { w.str(formula); },
            [](WireReader& r) -> std::optional<QStringList> {
                if (!r.boolean()) return std::nullopt;
                return r.strs();
            });
    } catch (const Nucleo::Failure&) {
        return std::nullopt;  // as for a formula that does not parse
    }
}

void writeTrimmedSession(WireWriter& w, const XRKSession& session, const QStringList& needed) {
    const QSet<QString> keep(needed.begin(), needed.end());
    std::vector<TelemetryChannel> channels;
    for (const TelemetryChannel& c : session.channels) {
        if (keep.contains(c.name.toLower())) channels.push_back(c);
    }
    std::vector<GPSSample> fixes;
    if (session.gps.size() > 2) {
        fixes = {session.gps.front(), session.gps.back()};
    } else {
        fixes = session.gps;
    }
    w.str(session.driver);
    w.str(session.track);
    w.str(session.vehicle);
    w.str(session.championship);
    w.str(session.date);
    w.str(session.time);
    SessionWire::laps(w, session.laps);
    SessionWire::channels(w, channels);
    SessionWire::gps(w, fixes);
}

namespace {

Evaluation evaluateOrThrow(const QList<MathChannel>& maths, const XRKSession& session) {
    const QStringList needed = Nucleo::call(
        Nucleo::Op::mathNeeds, [&](WireWriter& w) { writeMaths(w, maths); },
        [](WireReader& r) { return r.strs(); });
    return Nucleo::call(
        Nucleo::Op::mathEvaluate,
        [&](WireWriter& w) {
            writeMaths(w, maths);
            writeTrimmedSession(w, session, needed);
        },
        [](WireReader& r) {
            Evaluation out;
            out.channels = SessionWire::channels(r);
            // r.list reserves room for at most 65,536 pairs whatever the count says.
            const auto pairs = r.list([](WireReader& p) {
                QString name = p.str();
                QString text = p.str();
                return std::pair<QString, QString>(std::move(name), std::move(text));
            });
            for (const auto& [name, text] : pairs) out.errors.insert(name, MathError(text));
            return out;
        });
}

}  // namespace

Evaluation evaluate(const QList<MathChannel>& maths, const XRKSession& session) {
    try {
        return evaluateOrThrow(maths, session);
    } catch (const Nucleo::Failure& f) {
        // The call as a whole failed (out of memory for a session this long): every channel
        // carries the failure, as a channel that could not be computed.
        Evaluation out;
        for (const MathChannel& m : maths) out.errors.insert(m.name, MathError(f.message));
        return out;
    }
}

QList<MathChannel> importAJMC(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) refuse(error.errorString());
    if (!doc.isArray()) refuse(QStringLiteral("era esperada uma lista de canais"));
    const QJsonArray items = doc.array();
    QList<MathChannel> out;
    QSet<QString> seen;
    int index = 0;
    for (const QJsonValue& item : items) {
        ++index;
        if (!item.isObject()) refuse(QStringLiteral("o item %1 não é um objeto").arg(index));
        const QJsonObject o = item.toObject();
        const auto formula = optString(o, "formula", index);
        if (!formula) refuse(QStringLiteral("o item %1 não tem \"formula\"").arg(index));
        const auto generated = optString(o, "generated_channel_name", index);
        const auto plain = optString(o, "name", index);
        const auto unit = optString(o, "unit", index);
        const auto area = optString(o, "area", index);
        const auto comment = optString(o, "comment", index);
        double frequency = 10.0;
        const QJsonValue f = o.value(QLatin1String("frequency"));
        if (!f.isUndefined() && !f.isNull()) {
            if (!f.isDouble()) {
                refuse(QStringLiteral("o campo \"frequency\" do item %1 não é número").arg(index));
            }
            frequency = f.toDouble();
        }
        const QString name = trimBlanks(generated ? *generated : plain.value_or(QString()));
        if (name.isEmpty()) continue;
        const QString key = name.toLower() + QLatin1Char('|') + *formula;
        if (seen.contains(key)) continue;
        seen.insert(key);
        out.append(MathChannel(name, *formula, unit.value_or(QString()), frequency,
                               area.value_or(QString()), comment.value_or(QString())));
    }
    return out;
}

}  // namespace zavora::MathEngine
