// Reading primitives of the core wire format, and the lossy UTF-8 decoder shared with the reply
// decoder. The decoder follows the Unicode "maximal subpart" practice: a sequence that starts
// well but breaks off yields one U+FFFD for the bytes that were valid so far, and decoding resumes
// at the byte that broke it; a byte that cannot start a sequence yields one U+FFFD of its own.
#include "bridge/WireReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

namespace zavora {

namespace {

// The sequence that starts at `i`: its code point and length when it is well formed (no overlong
// forms, no surrogates, nothing above U+10FFFF), else length 0 and the number of bytes its one
// U+FFFD stands for.
struct Sequence {
    char32_t cp = 0;
    std::size_t len = 0;
    std::size_t bad = 0;
};

Sequence sequenceAt(std::span<const std::uint8_t> bytes, std::size_t i) {
    const std::size_t n = bytes.size();
    const std::uint8_t b = bytes[i];
    if (b < 0x80) return {b, 1, 0};
    // Length of the sequence and the allowed range of its second byte.
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {0, 0, 1};
    }
    std::size_t j = 1;
    for (; j < len; ++j) {
        if (i + j >= n) break;
        const std::uint8_t c = bytes[i + j];
        const std::uint8_t min = j == 1 ? lo : 0x80;
        const std::uint8_t max = j == 1 ? hi : 0xBF;
        if (c < min || c > max) break;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (j < len) return {0, 0, j};
    return {cp, len, 0};
}

}  // namespace

QString decodeUtf8Lossy(std::span<const std::uint8_t> bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const Sequence s = sequenceAt(bytes, i);
        if (s.len == 0) {
            out.append(QChar::ReplacementCharacter);
            i += s.bad;
        } else if (s.cp < 0x80) {
            out.append(QChar(char16_t(s.cp)));
            i += 1;
        } else {
            const char32_t one[1] = {s.cp};
            out.append(QString::fromUcs4(one, 1));
            i += s.len;
        }
    }
    return out;
}

QByteArray repairUtf8(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Sequence s = sequenceAt(bytes, i);
        if (s.len == 0) return decodeUtf8Lossy(bytes).toUtf8();
        i += s.len;
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

const char* WireReader::Malformed::what() const noexcept { return "WireReader.Malformed"; }

std::size_t WireReader::need(std::uint64_t n) {
    if (n > left()) throw Malformed{};
    const std::size_t at = m_p;
    m_p += static_cast<std::size_t>(n);
    return at;
}

std::uint8_t WireReader::u8() { return m_base[need(1)]; }

std::uint32_t WireReader::u32() {
    const std::size_t at = need(4);
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | m_base[at + static_cast<std::size_t>(i)];
    return v;
}

std::int64_t WireReader::i64() {
    const std::size_t at = need(8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | m_base[at + static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(v);
}

double WireReader::f64() { return std::bit_cast<double>(static_cast<std::uint64_t>(i64())); }

QString WireReader::str() {
    const std::uint32_t n = u32();
    const std::size_t at = need(n);
    return decodeUtf8Lossy(m_base.subspan(at, n));
}

QByteArray WireReader::utf8() {
    const std::uint32_t n = u32();
    const std::size_t at = need(n);
    return repairUtf8(m_base.subspan(at, n));
}

QByteArray WireReader::bytes() {
    const std::uint32_t n = u32();
    const std::size_t at = need(n);
    return QByteArray(reinterpret_cast<const char*>(m_base.data() + at), static_cast<qsizetype>(n));
}

std::vector<double> WireReader::f64s() {
    const std::uint32_t n = u32();
    const std::size_t at = need(8ull * n);
    // The wire's little-endian doubles are this machine's: one block copy.
    std::vector<double> out(n);
    if (n) std::memcpy(out.data(), m_base.data() + at, 8ull * n);
    return out;
}

std::vector<double> WireReader::f64s(const std::function<void(std::size_t)>& copied) {
    const std::uint32_t n = u32();
    const std::size_t at = need(8ull * n);
    constexpr std::size_t kPiece = std::size_t{1} << 17;  // doubles, 1 MiB
    std::vector<double> out;
    out.reserve(n);
    // Each piece's pages are touched only as it is copied.
    for (std::size_t i = 0; i < n; i += kPiece) {
        const std::size_t k = std::min<std::size_t>(kPiece, n - i);
        out.resize(i + k);
        std::memcpy(out.data() + i, m_base.data() + at + 8 * i, 8 * k);
        copied(at + 8 * (i + k));
    }
    return out;
}

QStringList WireReader::strs() {
    const std::uint32_t n = u32();
    QStringList out;
    out.reserve(static_cast<qsizetype>(n < kListReserve ? n : kListReserve));
    for (std::uint32_t i = 0; i < n; ++i) out.append(str());
    return out;
}

std::optional<std::int64_t> WireReader::optI64() {
    if (!boolean()) return std::nullopt;
    return i64();
}

std::optional<QString> WireReader::optStr() {
    if (!boolean()) return std::nullopt;
    return str();
}

std::vector<std::optional<double>> WireReader::optF64s() {
    const std::uint32_t n = u32();
    if (9ull * n > left()) throw Malformed{};
    const std::size_t flags = need(n);
    std::vector<std::optional<double>> out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double v = f64();
        if (m_base[flags + i] != 0) {
            out.emplace_back(v);
        } else {
            out.emplace_back(std::nullopt);
        }
    }
    return out;
}

}  // namespace zavora
