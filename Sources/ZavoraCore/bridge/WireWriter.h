// The application's writer of the core wire format: every request handed to the core is built
// here, field after field, little-endian, with nothing between fields. A count or a length is a
// u32; a list, text or byte string longer than that is a programming error and stops the program
// (the system never builds one). Texts go out as UTF-8.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>

namespace zavora {

class WireWriter {
public:
    // Room for this many bytes is reserved up front; most requests fit.
    static constexpr qsizetype kReserve = 256;

    WireWriter() { m_bytes.reserve(kReserve); }

    void u8(std::uint8_t v) { m_bytes.append(static_cast<char>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u32(std::uint32_t v);
    void i64(std::int64_t v);
    void f64(double v);
    void str(const QString& text);
    void data(QByteArrayView bytes);  // a byte string: length, then the bytes
    void f64s(std::span<const double> values);
    void strs(const QStringList& texts);
    void optF64(std::optional<double> v);
    void optStr(const std::optional<QString>& text);
    // All presence flags first, then one 8-byte slot per entry (0.0 for an absent one).
    void optF64s(std::span<const std::optional<double>> values);

    const QByteArray& bytes() const { return m_bytes; }

private:
    void count(qsizetype n);  // a count or a length word; stops the program above u32
    QByteArray m_bytes;
};

}  // namespace zavora
