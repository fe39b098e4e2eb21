// Small JSON helpers shared by the library's records: strict readers for the value types the
// stored rows use (a wrong type fails the record instead of reading as a default), ISO-8601 dates
// in whole UTC seconds, upper-case UUID text, and the two writers (compact rows for the record
// database, pretty files for "index.json" and "database.json"). QJsonObject keeps its keys sorted,
// so both writers give sorted keys without further work.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace zavora::libjson {

// Thrown by the readers below; the record that was being read is skipped by its caller.
struct DecodeError {
    QString what;
};

QString isoDate(const QDateTime& t);
// Only the whole-second internet date-time form decodes (fractions and bare numbers fail).
std::optional<QDateTime> parseIsoDate(const QString& s);
QString uuidText(const QUuid& id);

// Required readers: missing, null or wrong type throws DecodeError.
QString str(const QJsonObject& o, const char* key);
qint64 integer(const QJsonObject& o, const char* key);
double number(const QJsonObject& o, const char* key);
bool boolean(const QJsonObject& o, const char* key);
QDateTime date(const QJsonObject& o, const char* key);
QUuid uuid(const QJsonObject& o, const char* key);
QJsonObject object(const QJsonObject& o, const char* key);
QJsonArray array(const QJsonObject& o, const char* key);

// Optional readers: missing or null gives nullopt; a present value of the wrong type throws.
std::optional<QString> optStr(const QJsonObject& o, const char* key);
std::optional<qint64> optInteger(const QJsonObject& o, const char* key);
std::optional<double> optNumber(const QJsonObject& o, const char* key);
std::optional<bool> optBoolean(const QJsonObject& o, const char* key);
std::optional<QDateTime> optDate(const QJsonObject& o, const char* key);
bool present(const QJsonObject& o, const char* key);
// A list of whole numbers (lap times): missing or null gives nullopt; anything but an array of
// integral numbers throws.
std::optional<QList<qint64>> optIntegers(const QJsonObject& o, const char* key);
QJsonArray integers(const QList<qint64>& values);

qint64 toInteger(const QJsonValue& v);  // integral JSON number that fits 64 bits, else throws
double toNumber(const QJsonValue& v);   // any JSON number, else throws
QString toStr(const QJsonValue& v);
QJsonObject toObject(const QJsonValue& v);
QJsonArray toArray(const QJsonValue& v);

// Numbers that JSON cannot carry; writers check them before encoding.
void requireFinite(double v);

// A value that a record's own reader gave as optional; absent fails the record being read.
template <typename T>
T required(std::optional<T> v, const char* key) {
    if (!v) throw DecodeError{QString::fromLatin1(key) + QStringLiteral(": inválido")};
    return std::move(*v);
}

template <typename> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};

// Reads a record with its own fromJson, whether that throws or answers an optional.
template <typename T> T decodeRecord(const QJsonObject& o) {
    if constexpr (IsOptional<decltype(T::fromJson(o))>::value)
        return required(T::fromJson(o), "registro");
    else
        return T::fromJson(o);
}

QByteArray compact(const QJsonObject& o);
QByteArray pretty(const QJsonObject& o);
// Parses one JSON object; anything else (or trailing garbage) throws DecodeError.
QJsonObject parseObject(const QByteArray& bytes);

}  // namespace zavora::libjson
