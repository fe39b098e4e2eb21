// The wire primitives of the core. Every length check is done in 64-bit arithmetic against what is
// left, before anything is allocated or copied.
#include "wire/wire.h"

#include <bit>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "util/memory.h"
#include "util/utf8.h"

static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

namespace nucleo::wire {

W::~W() { std::free(buf_); }

W::W(W&& o) noexcept : buf_(o.buf_), len_(o.len_), cap_(o.cap_) {
    o.buf_ = nullptr;
    o.len_ = o.cap_ = 0;
}

W& W::operator=(W&& o) noexcept {
    if (this != &o) {
        std::free(buf_);
        buf_ = o.buf_;
        len_ = o.len_;
        cap_ = o.cap_;
        o.buf_ = nullptr;
        o.len_ = o.cap_ = 0;
    }
    return *this;
}

// Growth goes through realloc, which moves a large block by remapping its pages rather than
// copying them; large blocks get the huge-page advice.
void W::reallocate(std::size_t cap) {
    void* p = std::realloc(buf_, cap);
    if (!p) throw std::bad_alloc();
    buf_ = static_cast<std::uint8_t*>(p);
    cap_ = cap;
    util::advise_huge(buf_, cap_);
}

void W::grow(std::size_t need) {
    if (need <= cap_) return;
    std::size_t cap = cap_ < 64 ? 64 : cap_;
    while (cap < need) {
        if (cap > (SIZE_MAX / 2)) throw std::bad_alloc();
        cap *= 2;
    }
    reallocate(cap);
}

void W::reserve(std::size_t total) {
    if (total > cap_) reallocate(total);
}

void W::resize(std::size_t n) {
    if (n > cap_) throw std::length_error("wire: resize past capacity");
    len_ = n;
}

void W::put(const void* p, std::size_t n) {
    if (n == 0) return;
    if (n > SIZE_MAX - len_) throw std::bad_alloc();
    grow(len_ + n);
    std::memcpy(buf_ + len_, p, n);
    len_ += n;
}

// A large block keeps its capacity when at least half of it is used. Shrinking it first (realloc
// to the length, which for a block the allocator mapped on its own is an mremap) made the block
// that free() later unmaps smaller than the next call's first reservation (operation 1 reserves
// four times the compressed size), so glibc's adaptive mmap threshold, set from the size of the
// last unmapped block, never rose above that reservation: every large reply was a fresh mapping
// whose pages all faulted again, and the huge-page advice could only cover its 2 MiB-aligned
// interior. Kept whole, the freed block raises the threshold past the next reservation, the next
// reply comes from the heap, and its pages are already there. The unused tail is address space
// only: its pages are never touched.
std::uint8_t* W::release(std::size_t& length) {
    length = len_;
    std::uint8_t* out = buf_;
    const bool keep = cap_ >= util::kHugeAdviceMin && len_ >= cap_ / 2;
    if (out && cap_ != len_ && len_ > 0 && !keep) {
        void* p = std::realloc(out, len_);
        if (p)
            out = static_cast<std::uint8_t*>(p);
        else {
            // Shrinking cannot really fail; if it does, copy into an exact block instead.
            void* q = std::malloc(len_);
            if (!q) throw std::bad_alloc();
            std::memcpy(q, out, len_);
            std::free(out);
            out = static_cast<std::uint8_t*>(q);
        }
    }
    buf_ = nullptr;
    len_ = cap_ = 0;
    return out;
}

void W::u32(std::uint32_t v) { put(&v, 4); }
void W::i64(std::int64_t v) { put(&v, 8); }
void W::u64(std::uint64_t v) { put(&v, 8); }
void W::f64(double v) { put(&v, 8); }

void W::len(std::size_t n) {
    if (n > 0xFFFFFFFFull) throw std::length_error("wire: count above u32");
    u32(static_cast<std::uint32_t>(n));
}

void W::str(std::string_view s) {
    len(s.size());
    put(s.data(), s.size());
}

void W::bytes(std::span<const std::uint8_t> b) {
    len(b.size());
    put(b.data(), b.size());
}

void W::f64s(std::span<const double> v) {
    len(v.size());
    put(v.data(), v.size() * sizeof(double));
}

void W::strs(const std::vector<std::string>& v) {
    len(v.size());
    for (const auto& s : v) str(s);
}

void W::opt_f64(const std::optional<double>& v) {
    u8(v ? 1 : 0);
    if (v) f64(*v);
}

void W::opt_i64(const std::optional<std::int64_t>& v) {
    u8(v ? 1 : 0);
    if (v) i64(*v);
}

void W::opt_str(const std::optional<std::string>& v) {
    u8(v ? 1 : 0);
    if (v) str(*v);
}

void W::opt_f64s(std::span<const std::optional<double>> v) {
    len(v.size());
    grow(len_ + v.size() * 9);
    for (const auto& e : v) u8(e ? 1 : 0);
    for (const auto& e : v) f64(e ? *e : 0.0);
}

const std::uint8_t* R::take(std::uint64_t n) {
    if (!ok_) return nullptr;
    if (n > static_cast<std::uint64_t>(n_ - pos_)) {
        ok_ = false;
        return nullptr;
    }
    const std::uint8_t* at = p_ + pos_;
    pos_ += static_cast<std::size_t>(n);
    return at;
}

std::uint8_t R::u8() {
    const std::uint8_t* at = take(1);
    return at ? *at : 0;
}

std::uint32_t R::u32() {
    std::uint32_t v = 0;
    if (const std::uint8_t* at = take(4)) std::memcpy(&v, at, 4);
    return v;
}

std::int64_t R::i64() {
    std::int64_t v = 0;
    if (const std::uint8_t* at = take(8)) std::memcpy(&v, at, 8);
    return v;
}

std::uint64_t R::u64() {
    std::uint64_t v = 0;
    if (const std::uint8_t* at = take(8)) std::memcpy(&v, at, 8);
    return v;
}

double R::f64() {
    double v = 0;
    if (const std::uint8_t* at = take(8)) std::memcpy(&v, at, 8);
    return v;
}

std::string R::str() {
    const std::uint32_t n = u32();
    const std::uint8_t* at = take(n);
    if (!at) return {};
    if (!util::is_valid_utf8(at, n)) {
        ok_ = false;
        return {};
    }
    return std::string(reinterpret_cast<const char*>(at), n);
}

std::span<const std::uint8_t> R::bytes() {
    const std::uint32_t n = u32();
    const std::uint8_t* at = take(n);
    if (!at) return {};
    return {at, n};
}

std::string_view R::bytes_view() {
    auto b = bytes();
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::vector<double> R::f64s() {
    const std::uint64_t n = u32();
    const std::uint8_t* at = take(n * 8);
    if (!at) return {};
    std::vector<double> out(n);
    if (n) std::memcpy(out.data(), at, n * 8);
    return out;
}

std::vector<std::string> R::strs() {
    return list([](R& r) { return r.str(); });
}

std::optional<double> R::opt_f64() {
    if (u8() == 0) return std::nullopt;
    double v = f64();
    if (!ok_) return std::nullopt;
    return v;
}

std::optional<std::int64_t> R::opt_i64() {
    if (u8() == 0) return std::nullopt;
    std::int64_t v = i64();
    if (!ok_) return std::nullopt;
    return v;
}

std::optional<std::string> R::opt_str() {
    if (u8() == 0) return std::nullopt;
    std::string v = str();
    if (!ok_) return std::nullopt;
    return v;
}

std::vector<std::optional<double>> R::opt_f64s() {
    const std::uint64_t n = u32();
    if (!ok_) return {};
    if (n * 9 > static_cast<std::uint64_t>(n_ - pos_)) {
        ok_ = false;
        return {};
    }
    const std::uint8_t* flags = take(n);
    const std::uint8_t* vals = take(n * 8);
    std::vector<std::optional<double>> out(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        if (flags[i]) {
            double v;
            std::memcpy(&v, vals + i * 8, 8);
            out[i] = v;
        }
    }
    return out;
}

}  // namespace nucleo::wire
