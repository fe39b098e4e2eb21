// Strict JSON readers and the row writers of the session library (see LibraryJson.h).
#include "library/LibraryJson.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace zavora::libjson {

namespace {
[[noreturn]] void fail(const char* key, const char* what) {
    throw DecodeError{
        QStringLiteral("%1: %2").arg(QString::fromUtf8(key), QString::fromUtf8(what))};
}
QJsonValue need(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) fail(key, "ausente");
    return v;
}
bool absent(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() || v.isNull();
}
}  // namespace

QString isoDate(const QDateTime& t) {
    QDateTime u = t.toUTC();
    u.setTime(QTime(u.time().hour(), u.time().minute(), u.time().second()));
    return u.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parseIsoDate(const QString& s) {
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(s).hasMatch()) return std::nullopt;
    QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t.toUTC();
}

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

qint64 toInteger(const QJsonValue& v) {
    if (!v.isDouble()) throw DecodeError{QStringLiteral("número inteiro esperado")};
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong || var.typeId() == QMetaType::Int)
        return var.toLongLong();
    const double d = v.toDouble();
    // 2^63 is the first double that does not fit; every integral double below it does.
    if (!std::isfinite(d) || d != std::floor(d) || d >= 9223372036854775808.0 ||
        d < -9223372036854775808.0)
        throw DecodeError{QStringLiteral("número inteiro esperado")};
    return static_cast<qint64>(d);
}
double toNumber(const QJsonValue& v) {
    if (!v.isDouble()) throw DecodeError{QStringLiteral("número esperado")};
    return v.toDouble();
}
QString toStr(const QJsonValue& v) {
    if (!v.isString()) throw DecodeError{QStringLiteral("texto esperado")};
    return v.toString();
}
QJsonObject toObject(const QJsonValue& v) {
    if (!v.isObject()) throw DecodeError{QStringLiteral("objeto esperado")};
    return v.toObject();
}
QJsonArray toArray(const QJsonValue& v) {
    if (!v.isArray()) throw DecodeError{QStringLiteral("lista esperada")};
    return v.toArray();
}

QString str(const QJsonObject& o, const char* key) { return toStr(need(o, key)); }
qint64 integer(const QJsonObject& o, const char* key) { return toInteger(need(o, key)); }
double number(const QJsonObject& o, const char* key) { return toNumber(need(o, key)); }
bool boolean(const QJsonObject& o, const char* key) {
    const QJsonValue v = need(o, key);
    if (!v.isBool()) fail(key, "booleano esperado");
    return v.toBool();
}
QDateTime date(const QJsonObject& o, const char* key) {
    auto t = parseIsoDate(str(o, key));
    if (!t) fail(key, "data inválida");
    return *t;
}
QUuid uuid(const QJsonObject& o, const char* key) {
    const QString s = str(o, key);
    const QUuid id = QUuid::fromString(s);
    if (id.isNull() || s.size() != 36) fail(key, "UUID inválido");
    return id;
}
QJsonObject object(const QJsonObject& o, const char* key) { return toObject(need(o, key)); }
QJsonArray array(const QJsonObject& o, const char* key) { return toArray(need(o, key)); }

std::optional<QString> optStr(const QJsonObject& o, const char* key) {
    if (absent(o, key)) return std::nullopt;
    return str(o, key);
}
std::optional<qint64> optInteger(const QJsonObject& o, const char* key) {
    if (absent(o, key)) return std::nullopt;
    return integer(o, key);
}
std::optional<double> optNumber(const QJsonObject& o, const char* key) {
    if (absent(o, key)) return std::nullopt;
    return number(o, key);
}
std::optional<bool> optBoolean(const QJsonObject& o, const char* key) {
    if (absent(o, key)) return std::nullopt;
    return boolean(o, key);
}
std::optional<QDateTime> optDate(const QJsonObject& o, const char* key) {
    if (absent(o, key)) return std::nullopt;
    return date(o, key);
}
bool present(const QJsonObject& o, const char* key) { return !absent(o, key); }

void requireFinite(double v) {
    if (!std::isfinite(v)) throw DecodeError{QStringLiteral("número não finito")};
}

QByteArray compact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }
QByteArray pretty(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Indented); }

QJsonObject parseObject(const QByteArray& bytes) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw DecodeError{QStringLiteral("JSON inválido")};
    return doc.object();
}

}  // namespace zavora::libjson
