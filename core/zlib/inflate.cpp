// The inflater: block loop, a fast decode loop and a careful one. It writes straight into a wire
// writer's buffer (the reply of operation 1, or a buffer of its own for `inflate`), grown by
// realloc and never zero-filled: the only bytes touched are the ones decoded.
//
// The fast loop runs while at least 8 input bytes and kMargin output bytes are left: one branchless
// refill gives at least 56 bits, enough for a length code, its extra bits, a distance code and its
// extra bits (15 + 5 + 15 + 13), and matches are copied eight bytes at a time into the margin. The
// careful loop handles the rest (the input's tail, stored blocks, code-length codes) and tells a
// stream that ended ("stream truncado") from one that is wrong ("stream corrompido") exactly as a
// bit-by-bit decoder would: a code not found in 15 bits is corrupt only when 15 bits were there.
//
// Bits above `count_` in the bit buffer are either zero or the very bits of the next unread bytes
// (the branchless refill loads 8 bytes but advances only over whole bytes it counted), so OR-ing
// those bytes in again later changes nothing.
#include <cstring>
#include <memory>

#include "wire/wire.h"
#include "zlib/huff.h"
#include "zlib/zlib.h"

namespace nucleo::zlib {

namespace {

constexpr std::size_t kMargin = 258 + 32;  // longest match plus the copy overshoot

enum class Fault { kNone, kTruncated, kCorrupt, kTooLarge };

const char* text_of(Fault f) {
    switch (f) {
        case Fault::kTruncated:
            return kTextTruncated;
        case Fault::kTooLarge:
            return kTextTooLarge;
        default:
            return kTextCorrupt;
    }
}

constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

class Inflater {
public:
    // Appends to `out` after its current length; the output's first capacity is four times the
    // compressed size.
    Inflater(std::span<const std::uint8_t> in, std::size_t max_output, wire::W& out)
        : in_(in.data()),
          end_(in.data() + in.size()),
          max_(max_output),
          w_(out),
          base_(out.size()),
          lit_(11, 288),
          dist_(8, 32),
          cl_(7, 19) {
        const std::size_t n = in.size();
        std::size_t cap = n > (max_ / 4) ? max_ : n * 4;
        if (cap < 1024) cap = 1024;
        if (cap > max_) cap = max_;
        w_.reserve(base_ + cap + kMargin);
        attach();
    }

    Fault run();
    // Takes the decoded bytes into the writer's length, or drops them after a failure.
    void finish(bool ok) { w_.resize(ok ? base_ + pos_ : base_); }

private:
    void attach() {
        out_ = w_.data_at(base_);
        cap_ = w_.capacity() - base_;
    }
    void refill() {
        while (count_ <= 56 && in_ < end_) {
            buf_ |= std::uint64_t{*in_++} << count_;
            count_ += 8;
        }
    }
    void refill_fast() {
        std::uint64_t w;
        std::memcpy(&w, in_, 8);
        buf_ |= w << count_;
        in_ += (63 - count_) >> 3;
        count_ |= 56;
    }
    bool need(unsigned n) {
        if (count_ < n) refill();
        return count_ >= n;
    }
    std::uint32_t take_bits(unsigned n) {
        const auto v = static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1));
        buf_ >>= n;
        count_ -= n;
        return v;
    }
    // Room for `n` more output bytes plus the margin; false when the cap would be passed.
    bool room(std::size_t n) {
        if (n > max_ - pos_) return false;
        ensure(n);
        return true;
    }
    // Grows the buffer to hold `n` more bytes plus the margin, never past the cap plus the margin
    // (the writes themselves check the cap).
    void ensure(std::size_t n) {
        if (cap_ - pos_ >= n + kMargin) return;
        std::size_t cap = cap_ * 2;
        if (cap < pos_ + n + kMargin) cap = pos_ + n + kMargin;
        if (cap > max_ + kMargin) cap = max_ + kMargin;
        w_.reserve(base_ + cap);
        attach();
    }

    Fault decode(const Huff& h, std::uint32_t& entry);
    Fault stored();
    Fault dynamic();
    Fault codes(const Huff& lit, const Huff& dist);
    Fault fast(const Huff& lit, const Huff& dist, bool& done);

    const std::uint8_t* in_;
    const std::uint8_t* end_;
    std::uint64_t buf_ = 0;
    unsigned count_ = 0;
    std::size_t max_;
    wire::W& w_;
    std::size_t base_;
    std::uint8_t* out_ = nullptr;  // the writer's buffer at base_
    std::size_t cap_ = 0;          // bytes available at out_
    std::size_t pos_ = 0;
    Huff lit_, dist_, cl_;
};

const Huff& fixed_lit() {
    static const Huff h = [] {
        Huff t(11, 288);
        std::uint8_t len[288];
        for (unsigned i = 0; i < 288; ++i) len[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        t.build(len, 288, Huff::Alphabet::kLitLen);
        return t;
    }();
    return h;
}

const Huff& fixed_dist() {
    static const Huff h = [] {
        Huff t(8, 32);
        std::uint8_t len[30];
        std::memset(len, 5, sizeof len);
        t.build(len, 30, Huff::Alphabet::kDist);
        return t;
    }();
    return h;
}

Fault Inflater::decode(const Huff& h, std::uint32_t& entry) {
    refill();
    const std::uint32_t* t = h.entries();
    const unsigned root = h.root();
    std::uint32_t e = t[buf_ & ((1u << root) - 1)];
    unsigned used = 0;
    if (Huff::kind(e) == Huff::kLink) {
        used = root;
        e = t[Huff::value(e) + ((buf_ >> root) & ((1u << Huff::extra(e)) - 1))];
    }
    if (Huff::kind(e) == Huff::kNoCode) return count_ < 15 ? Fault::kTruncated : Fault::kCorrupt;
    const unsigned n = used + Huff::bits(e);
    if (n > count_) return Fault::kTruncated;
    buf_ >>= n;
    count_ -= n;
    entry = e;
    return Fault::kNone;
}

Fault Inflater::run() {
    for (;;) {
        if (!need(3)) return Fault::kTruncated;
        const std::uint32_t last = take_bits(1);
        const std::uint32_t type = take_bits(2);
        Fault f;
        switch (type) {
            case 0:
                f = stored();
                break;
            case 1:
                f = codes(fixed_lit(), fixed_dist());
                break;
            case 2:
                f = dynamic();
                break;
            default:
                return Fault::kCorrupt;
        }
        if (f != Fault::kNone) return f;
        if (last) return Fault::kNone;
    }
}

Fault Inflater::stored() {
    // Drop to the byte boundary, then give back the whole bytes still held in the bit buffer.
    take_bits(count_ & 7);
    in_ -= count_ >> 3;
    buf_ = 0;
    count_ = 0;
    if (end_ - in_ < 4) return Fault::kTruncated;
    const std::uint32_t len = in_[0] | (in_[1] << 8);
    const std::uint32_t nlen = in_[2] | (in_[3] << 8);
    in_ += 4;
    if ((len ^ nlen) != 0xFFFF) return Fault::kCorrupt;
    if (static_cast<std::size_t>(end_ - in_) < len) return Fault::kTruncated;
    if (!room(len)) return Fault::kTooLarge;
    if (len) std::memcpy(out_ + pos_, in_, len);
    pos_ += len;
    in_ += len;
    return Fault::kNone;
}

Fault Inflater::dynamic() {
    if (!need(14)) return Fault::kTruncated;
    const unsigned hlit = take_bits(5) + 257;
    const unsigned hdist = take_bits(5) + 1;
    const unsigned hclen = take_bits(4) + 4;
    std::uint8_t cl[19] = {};
    for (unsigned i = 0; i < hclen; ++i) {
        if (!need(3)) return Fault::kTruncated;
        cl[kOrder[i]] = static_cast<std::uint8_t>(take_bits(3));
    }
    if (!cl_.build(cl, 19, Huff::Alphabet::kCodeLen)) return Fault::kCorrupt;

    std::uint8_t lens[288 + 32];
    const unsigned total = hlit + hdist;
    unsigned n = 0;
    while (n < total) {
        std::uint32_t e;
        if (Fault f = decode(cl_, e); f != Fault::kNone) return f;
        const std::uint32_t sym = Huff::value(e);
        if (sym < 16) {
            lens[n++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint8_t v = 0;
        unsigned rep;
        if (sym == 16) {
            if (n == 0) return Fault::kCorrupt;
            if (!need(2)) return Fault::kTruncated;
            rep = 3 + take_bits(2);
            v = lens[n - 1];
        } else if (sym == 17) {
            if (!need(3)) return Fault::kTruncated;
            rep = 3 + take_bits(3);
        } else {
            if (!need(7)) return Fault::kTruncated;
            rep = 11 + take_bits(7);
        }
        if (rep > total - n) return Fault::kCorrupt;
        std::memset(lens + n, v, rep);
        n += rep;
    }
    if (!lit_.build(lens, hlit, Huff::Alphabet::kLitLen)) return Fault::kCorrupt;
    if (!dist_.build(lens + hlit, hdist, Huff::Alphabet::kDist)) return Fault::kCorrupt;
    return codes(lit_, dist_);
}

// Copies a match of `len` bytes from `dist` back; room for len + kMargin is already made. Short
// matches, the common case, are copied with a fixed number of word moves and no loop; the copy may
// write up to 31 bytes past the match, inside the margin.
inline void copy_match(std::uint8_t* out, std::size_t pos, std::uint32_t dist, std::uint32_t len) {
    std::uint8_t* dst = out + pos;
    const std::uint8_t* src = dst - dist;
    if (dist >= 16) {
        std::memcpy(dst, src, 16);
        std::memcpy(dst + 16, src + 16, 16);
        if (len > 32) {
            std::uint8_t* const stop = dst + len;
            dst += 32;
            src += 32;
            do {
                std::memcpy(dst, src, 16);
                dst += 16;
                src += 16;
            } while (dst < stop);
        }
    } else if (dist >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        std::memcpy(dst + 16, src + 16, 8);
        if (len > 24) {
            std::uint8_t* const stop = dst + len;
            dst += 24;
            src += 24;
            do {
                std::memcpy(dst, src, 8);
                dst += 8;
                src += 8;
            } while (dst < stop);
        }
    } else if (dist == 1) {
        std::memset(dst, *src, len);
    } else {
        // A short period: the first eight bytes one by one, then whole words from a whole
        // number of periods back (at least eight bytes), which repeat the same pattern.
        for (unsigned i = 0; i < 8; ++i) dst[i] = src[i];
        if (len > 8) {
            const std::uint32_t back = dist * ((8 + dist - 1) / dist);
            std::uint8_t* const stop = dst + len;
            dst += 8;
            do {
                std::memcpy(dst, dst - back, 8);
                dst += 8;
            } while (dst < stop);
        }
    }
}

// The state lives in locals here: the output is bytes, which may alias anything, so members would
// be reloaded after every byte written. Up to three literals are taken per refill (each code is at
// most 15 bits and a refill leaves at least 56); a length code is followed by a refill before its
// extra bits and the distance (at most 5 + 15 + 13 bits more).
Fault Inflater::fast(const Huff& lit, const Huff& dist, bool& done) {
    const std::uint32_t* lt = lit.entries();
    const std::uint32_t* dt = dist.entries();
    const std::uint64_t lmask = (1u << lit.root()) - 1;
    const std::uint64_t dmask = (1u << dist.root()) - 1;
    const unsigned lroot = lit.root(), droot = dist.root();
    const std::uint8_t* in = in_;
    const std::uint8_t* const stop = end_ - 8;
    std::uint64_t buf = buf_;
    unsigned count = count_;
    std::uint8_t* out = out_;
    std::size_t pos = pos_;
    std::size_t limit = cap_ < max_ ? cap_ : max_;  // the fast loop keeps 2 margins below it
    Fault fault = Fault::kNone;
    auto refill = [&] {
        std::uint64_t w;
        std::memcpy(&w, in, 8);
        buf |= w << count;
        in += (63 - count) >> 3;
        count |= 56;
    };
    // The literal/length entry for the next bits, through its second-level table when it has
    // one; `used` is the root bits that the link took (consumed with the entry's own bits).
    unsigned used = 0;
    auto lookup = [&]() {
        std::uint32_t e = lt[buf & lmask];
        used = 0;
        if (Huff::kind(e) == Huff::kLink) {
            used = lroot;
            e = lt[Huff::value(e) + ((buf >> lroot) & ((1u << Huff::extra(e)) - 1))];
        }
        return e;
    };
    auto consume = [&](unsigned n) {
        buf >>= n;
        count -= n;
    };
    while (in <= stop) {
        if (limit - pos < kMargin * 2) {
            if (max_ - pos < kMargin * 2) break;
            pos_ = pos;
            ensure(kMargin);
            out = out_;
            limit = cap_ < max_ ? cap_ : max_;
        }
        refill();
        std::uint32_t e = lookup();
        if (Huff::kind(e) == Huff::kLiteral) {
            consume(used + Huff::bits(e));
            out[pos++] = static_cast<std::uint8_t>(Huff::value(e));
            e = lookup();
            if (Huff::kind(e) == Huff::kLiteral) {
                consume(used + Huff::bits(e));
                out[pos++] = static_cast<std::uint8_t>(Huff::value(e));
                e = lookup();
                if (Huff::kind(e) == Huff::kLiteral) {
                    consume(used + Huff::bits(e));
                    out[pos++] = static_cast<std::uint8_t>(Huff::value(e));
                    continue;
                }
            }
            // Fewer bits may be left than a length and distance need. The symbol looked up is
            // not consumed yet; near the end of the input the careful loop decodes it again,
            // otherwise a refill adds bits only above those held, so the entry stays valid.
            if (in > stop) break;
            refill();
        }
        const std::uint32_t kind = Huff::kind(e);
        consume(used + Huff::bits(e));
        if (kind == Huff::kEnd) {
            done = true;
            break;
        }
        if (kind != Huff::kBase) {
            fault = Fault::kCorrupt;
            break;
        }
        const std::uint32_t extra = Huff::extra(e);
        const std::uint32_t len =
            Huff::value(e) + static_cast<std::uint32_t>(buf & ((std::uint64_t{1} << extra) - 1));
        consume(extra);
        e = dt[buf & dmask];
        if (Huff::kind(e) == Huff::kLink) {
            consume(droot);
            e = dt[Huff::value(e) + (buf & ((1u << Huff::extra(e)) - 1))];
        }
        if (Huff::kind(e) != Huff::kBase) {
            fault = Fault::kCorrupt;
            break;
        }
        consume(Huff::bits(e));
        const std::uint32_t dextra = Huff::extra(e);
        const std::uint32_t d =
            Huff::value(e) + static_cast<std::uint32_t>(buf & ((std::uint64_t{1} << dextra) - 1));
        consume(dextra);
        if (d > pos) {
            fault = Fault::kCorrupt;
            break;
        }
        copy_match(out, pos, d, len);
        pos += len;
    }
    in_ = in;
    buf_ = buf;
    count_ = count;
    pos_ = pos;
    return fault;
}

Fault Inflater::codes(const Huff& lit, const Huff& dist) {
    for (;;) {
        bool done = false;
        if (Fault f = fast(lit, dist, done); f != Fault::kNone || done) return f;
        // Near the end of the input: one symbol at a time with every check.
        std::uint32_t e;
        if (Fault f = decode(lit, e); f != Fault::kNone) return f;
        const std::uint32_t kind = Huff::kind(e);
        if (kind == Huff::kLiteral) {
            if (!room(1)) return Fault::kTooLarge;
            out_[pos_++] = static_cast<std::uint8_t>(Huff::value(e));
            continue;
        }
        if (kind == Huff::kEnd) return Fault::kNone;
        if (kind != Huff::kBase) return Fault::kCorrupt;
        if (!need(Huff::extra(e))) return Fault::kTruncated;
        const std::uint32_t len = Huff::value(e) + take_bits(Huff::extra(e));
        if (Fault f = decode(dist, e); f != Fault::kNone) return f;
        if (Huff::kind(e) != Huff::kBase) return Fault::kCorrupt;
        if (!need(Huff::extra(e))) return Fault::kTruncated;
        const std::uint32_t d = Huff::value(e) + take_bits(Huff::extra(e));
        if (d > pos_) return Fault::kCorrupt;
        if (!room(len)) return Fault::kTooLarge;
        copy_match(out_, pos_, d, len);
        pos_ += len;
    }
}

}  // namespace

std::optional<std::string> inflate_raw_into(wire::W& out, std::span<const std::uint8_t> data,
                                            std::size_t max_output) {
    auto st = std::make_unique<Inflater>(data, max_output, out);
    const Fault f = st->run();
    st->finish(f == Fault::kNone);
    if (f != Fault::kNone) return std::string(text_of(f));
    return std::nullopt;
}

Inflated inflate_raw(std::span<const std::uint8_t> data, std::size_t max_output) {
    wire::W w;
    if (auto f = inflate_raw_into(w, data, max_output)) return util::err(std::move(*f));
    return Bytes(w.data(), w.data() + w.size());
}

std::optional<std::string> inflate_into(wire::W& out, std::span<const std::uint8_t> stream) {
    const std::size_t n = stream.size();
    if (n < 6) return std::string(kTextShort);
    const unsigned cmf = stream[0], flg = stream[1];
    if ((cmf & 0x0F) != 8 || (flg & 0x20) != 0 || (cmf * 256 + flg) % 31 != 0) {
        return std::string(kTextHeader);
    }
    if (n == 6) return std::string(kTextNoData);
    const std::size_t base = out.size();
    if (auto f = inflate_raw_into(out, stream.subspan(2, n - 6))) return f;
    const std::uint32_t want = (std::uint32_t{stream[n - 4]} << 24) |
                               (std::uint32_t{stream[n - 3]} << 16) |
                               (std::uint32_t{stream[n - 2]} << 8) | stream[n - 1];
    if (adler32(std::span(out.data() + base, out.size() - base)) != want) {
        out.resize(base);
        return std::string(kTextAdler);
    }
    return std::nullopt;
}

Inflated inflate(std::span<const std::uint8_t> stream) {
    wire::W w;
    if (auto f = inflate_into(w, stream)) return util::err(std::move(*f));
    return Bytes(w.data(), w.data() + w.size());
}

}  // namespace nucleo::zlib
