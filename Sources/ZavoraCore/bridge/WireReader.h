// The application's reader of the core wire format: it reads an operation's output in place,
// inside the reply buffer that the core lent, and copies out everything it returns, so nothing
// refers to the buffer once the reply is released. The first read that runs short throws
// `WireReader::Malformed`. Counts from the core are not trusted: numeric lists are checked against
// the bytes left before anything is allocated, and record lists reserve room for at most 65,536
// records. Texts are decoded as UTF-8 with repair (an ill-formed sequence becomes U+FFFD); a text
// never fails for its contents. Bytes left after the last field are not examined.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace zavora {

// UTF-8 to text, each maximal ill-formed subsequence replaced by one U+FFFD.
QString decodeUtf8Lossy(std::span<const std::uint8_t> bytes);
// The same text as UTF-8 bytes: well-formed input as it is, without decoding it.
QByteArray repairUtf8(std::span<const std::uint8_t> bytes);

class WireReader {
public:
    // The reply is not a valid core reply, or the output ended before the reader was done.
    struct Malformed : std::exception {
        const char* what() const noexcept override;
    };

    // Room reserved before a record list is read, whatever count it claims.
    static constexpr std::size_t kListReserve = 65536;

    // `base` is the whole reply; reading starts at `p`, just after the status byte by default.
    explicit WireReader(std::span<const std::uint8_t> base, std::size_t p = 1)
        : m_base(base), m_p(p) {}

    std::uint8_t u8();
    bool boolean() { return u8() != 0; }
    std::uint32_t u32();
    qint64 count() { return static_cast<qint64>(u32()); }
    std::int64_t i64();
    double f64();
    QString str();
    // A text as its UTF-8 bytes, repaired as str() repairs it.
    QByteArray utf8();
    QByteArray bytes();
    std::vector<double> f64s();
    // The same list copied a piece at a time (1 MiB), `copied` told the reader's position after
    // each piece: the owner of a large reply lets go of what is copied as it goes, so a long list
    // and its copy are never both whole in memory.
    std::vector<double> f64s(const std::function<void(std::size_t)>& copied);
    QStringList strs();
    std::optional<std::int64_t> optI64();
    std::optional<QString> optStr();
    std::vector<std::optional<double>> optF64s();

    // A record list: the count, then each record through `one(WireReader&)`; the first record
    // that throws makes the whole list throw.
    template <class F>
    auto list(F&& one) -> std::vector<decltype(one(*this))> {
        std::vector<decltype(one(*this))> out;
        const std::uint32_t n = u32();
        out.reserve(n < kListReserve ? n : kListReserve);
        for (std::uint32_t i = 0; i < n; ++i) out.push_back(one(*this));
        return out;
    }

    std::size_t position() const { return m_p; }
    std::size_t left() const { return m_p <= m_base.size() ? m_base.size() - m_p : 0; }

private:
    // Returns the current position and moves past n bytes, or throws when fewer are left.
    std::size_t need(std::uint64_t n);

    std::span<const std::uint8_t> m_base;
    std::size_t m_p;
};

}  // namespace zavora
