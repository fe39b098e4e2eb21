// The core wire format: little-endian primitives that every request and every operation output is
// made of, with nothing between fields. The writer `W` grows a malloc'd buffer so that zv_call can
// hand the very same allocation to the caller after one shrink. The reader `R` reads a request in
// place; its first failed read makes it "unreadable" for good (a sticky flag), so an arm may read
// all its fields and test once. Counts from the other side are never trusted: numeric lists are
// checked against the bytes left before anything is allocated, and record lists reserve room for
// at most 65,536 records up front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nucleo::wire {

// Room reserved before a record list is read, whatever count it claims.
inline constexpr std::size_t kListReserve = 65536;

class W {
public:
    W() = default;
    ~W();
    W(const W&) = delete;
    W& operator=(const W&) = delete;
    W(W&& other) noexcept;
    W& operator=(W&& other) noexcept;

    void u8(std::uint8_t v) { put(&v, 1); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u32(std::uint32_t v);
    void len(std::size_t n);  // a count or a length; throws std::length_error above u32
    void i64(std::int64_t v);
    void u64(std::uint64_t v);
    void f64(double v);
    void str(std::string_view s);
    void bytes(std::span<const std::uint8_t> b);
    void bytes(std::string_view b) {
        bytes(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
    }
    void f64s(std::span<const double> v);
    void strs(const std::vector<std::string>& v);
    void opt_f64(const std::optional<double>& v);
    void opt_i64(const std::optional<std::int64_t>& v);
    void opt_str(const std::optional<std::string>& v);
    void opt_f64s(std::span<const std::optional<double>> v);

    // Appends raw bytes without a length word.
    void put(const void* p, std::size_t n);

    std::size_t size() const { return len_; }
    std::size_t capacity() const { return cap_; }
    const std::uint8_t* data() const { return buf_; }

    // Room for `total` bytes in all, allocated at that size (no doubling): for output whose size
    // is known before it is written, so a large reply is allocated once and touched once.
    void reserve(std::size_t total);
    // Writing in place: bytes written at data_at(size()) up to capacity() become part of the
    // output when `resize` takes them in. Nothing is zero-filled.
    std::uint8_t* data_at(std::size_t i) { return buf_ + i; }
    // Sets the length to n, at most capacity(); shortening drops what was written past n.
    void resize(std::size_t n);

    // Gives up the buffer, shrunk so that capacity equals length. The caller frees it with free().
    std::uint8_t* release(std::size_t& length);

private:
    void grow(std::size_t need);
    void reallocate(std::size_t cap);
    std::uint8_t* buf_ = nullptr;
    std::size_t len_ = 0;
    std::size_t cap_ = 0;
};

class R {
public:
    R(const std::uint8_t* p, std::size_t n) : p_(p), n_(p ? n : 0) {}
    explicit R(std::span<const std::uint8_t> s) : R(s.data(), s.size()) {}

    // False once any read has failed or a record was refused.
    bool ok() const { return ok_; }
    // A record reader that finds parts that do not agree makes the request unreadable.
    void refuse() { ok_ = false; }
    std::size_t left() const { return ok_ ? n_ - pos_ : 0; }
    std::size_t position() const { return pos_; }

    std::uint8_t u8();
    bool boolean() { return u8() != 0; }
    std::uint32_t u32();
    std::uint32_t len() { return u32(); }
    std::int64_t i64();
    std::uint64_t u64();
    double f64();
    std::string str();
    std::span<const std::uint8_t> bytes();  // a view into the request
    std::string_view bytes_view();
    std::vector<double> f64s();
    std::vector<std::string> strs();
    std::optional<double> opt_f64();
    std::optional<std::int64_t> opt_i64();
    std::optional<std::string> opt_str();
    std::vector<std::optional<double>> opt_f64s();

    // Reads a record list: the count, then each record through `one(R&)`; stops at the first
    // failed record.
    template <class F>
    auto list(F&& one) -> std::vector<decltype(one(*this))> {
        std::vector<decltype(one(*this))> out;
        const std::uint32_t n = u32();
        if (!ok_) return out;
        out.reserve(n < kListReserve ? n : kListReserve);
        for (std::uint32_t i = 0; i < n; ++i) {
            auto item = one(*this);
            if (!ok_) return {};
            out.push_back(std::move(item));
        }
        return out;
    }

    // Takes n raw bytes; nullptr (and unreadable) when fewer are left.
    const std::uint8_t* take(std::uint64_t n);

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace nucleo::wire
