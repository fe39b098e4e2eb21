// Little-endian appends for the core wire format. Floating-point values go out as their IEEE-754
// bit pattern, so NaN payloads and infinities reach the core unchanged.
#include "bridge/WireWriter.h"

#include <QtGlobal>
#include <bit>
#include <limits>

namespace zavora {

namespace {

template <class U>
void appendLittle(QByteArray& out, U v) {
    char b[sizeof(U)];
    // Shifting takes the lowest byte first whatever the host's byte order: the u32 0x01020304 is
    // appended as 04 03 02 01.
    for (std::size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, sizeof(U));
}

}  // namespace

void WireWriter::count(qsizetype n) {
    // Tested before the narrowing cast below, which would wrap 4294967296 to 0 and leave a reader
    // taking the contents for the next fields.
    if (n < 0 || static_cast<quint64>(n) > std::numeric_limits<std::uint32_t>::max())
        qFatal("WireWriter: comprimento fora do alcance de u32: %lld", static_cast<long long>(n));
    u32(static_cast<std::uint32_t>(n));
}

void WireWriter::u32(std::uint32_t v) { appendLittle(m_bytes, v); }

// The cast keeps the two's complement bits, so -1 goes out as eight FF bytes.
void WireWriter::i64(std::int64_t v) { appendLittle(m_bytes, static_cast<std::uint64_t>(v)); }

void WireWriter::f64(double v) { appendLittle(m_bytes, std::bit_cast<std::uint64_t>(v)); }

// The length written counts UTF-8 bytes, not QString units: "é" counts 2.
void WireWriter::str(const QString& text) { data(text.toUtf8()); }

void WireWriter::data(QByteArrayView bytes) {
    count(bytes.size());
    m_bytes.append(bytes.data(), bytes.size());
}

void WireWriter::f64s(std::span<const double> values) {
    count(static_cast<qsizetype>(values.size()));
    // The machine's doubles are the wire's little-endian ones: one block append.
    static_assert(std::endian::native == std::endian::little);
    m_bytes.append(reinterpret_cast<const char*>(values.data()),
                   static_cast<qsizetype>(values.size() * sizeof(double)));
}

void WireWriter::strs(const QStringList& texts) {
    count(texts.size());
    for (const QString& t : texts) str(t);
}

// An absent value is the single byte 0 with no slot after it, unlike an entry of `optF64s`.
void WireWriter::optF64(std::optional<double> v) {
    boolean(v.has_value());
    if (v) f64(*v);
}

void WireWriter::optStr(const std::optional<QString>& text) {
    boolean(text.has_value());
    if (text) str(*text);
}

void WireWriter::optF64s(std::span<const std::optional<double>> values) {
    count(static_cast<qsizetype>(values.size()));
    // Two passes keep the flags in one block ahead of the values; {1.5, absent} takes 4 + 2 + 16 =
    // 22 bytes.
    for (const auto& v : values) boolean(v.has_value());
    for (const auto& v : values) f64(v.value_or(0.0));
}

}  // namespace zavora
