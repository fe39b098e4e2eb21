// STCP frames: exact bytes of encoded frames and every outcome of the frame finder, directly and
// through operations 101 and 102.
#include "dash/frame.h"

#include <gtest/gtest.h>

#include "ponte.h"

namespace {

using namespace nucleo::dash;
using dash_teste::Bytes;

// Pins the STCP frame layout and the finder's answers. A frame is a 12-byte header (<h, four tag
// letters, a 32-bit length with the low byte first, a zero, >), the payload, and an 8-byte trailer
// (<, the tag again, a 16-bit byte sum, >), so it is 20 bytes longer than its payload. encode()
// builds inputs, cat() joins them and the tests damage single bytes. next() then tells how many
// bytes the caller may drop (advance) and how many it needs from there on (need).
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The payload 1, 2, 3 sums to 6, stored as 06 00. The empty frame is the 20 bytes of overhead
// alone, with a sum of 0.
TEST(StcpEncode, ExactBytesOfTheTwoExampleFrames) {
    EXPECT_EQ(encode(kTagSTCP, Bytes{1, 2, 3}),
              (Bytes{0x3C, 0x68, 0x53, 0x54, 0x43, 0x50, 0x03, 0x00, 0x00, 0x00, 0x00, 0x3E,
                     0x01, 0x02, 0x03, 0x3C, 0x53, 0x54, 0x43, 0x50, 0x06, 0x00, 0x3E}));
    EXPECT_EQ(encode(kTagSTNC, Bytes{}),
              (Bytes{0x3C, 0x68, 0x53, 0x54, 0x4E, 0x43, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x3E, 0x3C, 0x53, 0x54, 0x4E, 0x43, 0x00, 0x00, 0x3E}));
}

TEST(StcpEncode, AnyTagByteButOneIsSTCPAndTheChecksumWraps) {
    EXPECT_EQ(encode(7, Bytes{1}), encode(kTagSTCP, Bytes{1}));
    // 256 × 255 = 65280 = 0xFF00, and 12 + 256 + 8 = 276 bytes. The sum sits at trailer offsets 5
    // and 6, low byte first.
    const Bytes f = encode(kTagSTCP, Bytes(256, 0xFF));
    ASSERT_EQ(f.size(), 276u);
    EXPECT_EQ(f[12 + 256 + 5], 0x00);
    EXPECT_EQ(f[12 + 256 + 6], 0xFF);  // 0xFF00
}

TEST(StcpEncode, OperationGivesTheWholeFrame) {
    Bytes got;
    dash_teste::call(
        101,
        [](nucleo::wire::W& w) {
            // Tag byte 1 selects STNC; the expected frame is built directly with kTagSTNC.
            w.u8(1);
            w.bytes(Bytes{9, 8});
        },
        [&](nucleo::wire::R& r) {
            auto b = r.bytes();
            got.assign(b.begin(), b.end());
        });
    EXPECT_EQ(got, encode(kTagSTNC, Bytes{9, 8}));
}

// One finder call and its expected answer. need is counted from after the dropped bytes; it is 0
// when there is a result or when no complete frame start has been seen.
struct FinderCase {
    const char* name;
    Bytes buffer;
    std::int64_t max;
    Next::Kind kind;
    std::int64_t advance;
    std::int64_t need;
    std::string message;
};

// A malformed header is passed over like garbage, so a good frame behind it is still found. Once
// the header is good, an oversize length, a wrong trailer or a bad sum is reported instead, with
// an advance just past the < so that the search can go on inside the rejected frame.
TEST(StcpNext, OutcomeTable) {
    const Bytes a = encode(kTagSTCP, Bytes{1, 2, 3});
    const Bytes b = encode(kTagSTNC, Bytes{4});
    Bytes wrong_tag = a;
    wrong_tag[4] = 'X';
    Bytes byte10 = a;
    byte10[10] = 1;
    Bytes bad_trailer = a;
    // The trailer starts at 12 + 3 = 15, so index 18 is its third tag letter.
    bad_trailer[13 + 3 + 2] = 'N';  // the trailer says STNP
    Bytes other_tag = encode(kTagSTCP, Bytes{1, 2, 3});
    other_tag[15 + 1 + 2] = 'N';
    other_tag[15 + 1 + 3] = 'C';  // the trailer says STNC after an STCP header
    Bytes bad_sum = a;
    // The first payload byte turns from 1 into 0x41: the bytes now sum to 70 while the trailer
    // still says 6.
    bad_sum[12] ^= 0x40;
    Bytes big(12);
    // 0x70, 0x11, 0x01, 0x00 is 0x00011170 = 70000. A limit of 69568 rejects it from the header
    // alone, without waiting for the payload; a limit of 70000 lets it through and asks for 70000
    // + 20 bytes.
    const Bytes header70000 = {'<', 'h', 'S', 'T', 'C', 'P', 0x70, 0x11, 0x01, 0x00, 0x00, '>'};
    const std::vector<FinderCase> cases = {
        {"empty", {}, 100, Next::kNeedMore, 0, 0, ""},
        {"garbage then lone <", {7, 8, '<'}, 100, Next::kNeedMore, 2, 0, ""},
        {"garbage only", {7, 8, 9}, 100, Next::kNeedMore, 3, 0, ""},
        {"start with short header", {1, '<', 'h', 'S'}, 100, Next::kNeedMore, 1, 12, ""},
        {"header without rest", Bytes(a.begin(), a.begin() + 12), 100, Next::kNeedMore, 0, 23, ""},
        {"whole frame after garbage", cat({{1, 2}, a}), 100, Next::kFrame, 25, 0, ""},
        {"wrong tag skipped to real frame", cat({wrong_tag, b}), 100, Next::kFrame,
         static_cast<std::int64_t>(a.size() + b.size()), 0, ""},
        {"byte 10 not zero skipped", cat({byte10, b}), 100, Next::kFrame,
         static_cast<std::int64_t>(a.size() + b.size()), 0, ""},
        {"oversize", header70000, 69568, Next::kFramingError, 1, 0,
         "quadro com tamanho 70000 acima do limite"},
        {"exactly the limit waits", header70000, 70000, Next::kNeedMore, 0, 70020, ""},
        {"negative limit counts as zero", a, -5, Next::kFramingError, 1, 0,
         "quadro com tamanho 3 acima do limite"},
        {"bad trailer", bad_trailer, 100, Next::kFramingError, 1, 0, "trailer inválido"},
        {"trailer with the other tag", other_tag, 100, Next::kFramingError, 1, 0,
         "trailer inválido"},
        {"bad checksum", cat({{5}, bad_sum}), 100, Next::kBadChecksum, 2, 0, ""},
    };
    for (const FinderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Next n = next(c.buffer, c.max);
        EXPECT_EQ(n.kind, c.kind);
        EXPECT_EQ(n.advance, c.advance);
        EXPECT_EQ(n.need, c.need);
        EXPECT_EQ(n.message, c.message);
    }
}

TEST(StcpNext, FrameCarriesTagAndPayload) {
    const Bytes two = cat({encode(kTagSTNC, Bytes{4, 5}), encode(kTagSTCP, Bytes{6})});
    const Next first = next(two, 100);
    ASSERT_EQ(first.kind, Next::kFrame);
    EXPECT_EQ(first.tag, kTagSTNC);
    EXPECT_EQ(Bytes(first.payload.begin(), first.payload.end()), (Bytes{4, 5}));
    // advance is relative to the buffer handed in, so the second frame reports its own 1 + 20 = 21
    // and not 43.
    const Next second = next(std::span(two).subspan(first.advance), 100);
    ASSERT_EQ(second.kind, Next::kFrame);
    EXPECT_EQ(second.tag, kTagSTCP);
    EXPECT_EQ(second.advance, 21);
}

// 4294967295 + 20 does not fit in 32 bits, so the total has to be computed in 64. The INT64_MAX
// limit lets the length through to that sum.
TEST(StcpNext, LargestDeclaredLengthDoesNotWrap) {
    const Bytes h = {'<', 'h', 'S', 'T', 'N', 'C', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, '>'};
    const Next n = next(h, INT64_MAX);
    EXPECT_EQ(n.kind, Next::kNeedMore);
    EXPECT_EQ(n.need, 4294967295LL + 20);
}

// Every reply starts with the kind and advance. A frame then adds its tag and payload, a framing
// error its message, a bad checksum nothing, and a request for more bytes its need.
TEST(StcpNext, OperationRepliesEachKindWithItsFields) {
    const Bytes f = encode(kTagSTNC, Bytes{1, 2});
    dash_teste::call(
        102,
        [&](nucleo::wire::W& w) {
            w.bytes(f);
            w.i64(10);
        },
        [](nucleo::wire::R& r) {
            EXPECT_EQ(r.u8(), 1);
            EXPECT_EQ(r.i64(), 22);
            EXPECT_EQ(r.u8(), 1);
            auto p = r.bytes();
            EXPECT_EQ(Bytes(p.begin(), p.end()), (Bytes{1, 2}));
        });
    dash_teste::call(
        102,
        [&](nucleo::wire::W& w) {
            w.bytes(f);
            // A limit of 1 is below the 2 payload bytes, so the same good frame becomes a framing
            // error.
            w.i64(1);
        },
        [](nucleo::wire::R& r) {
            EXPECT_EQ(r.u8(), 2);
            EXPECT_EQ(r.i64(), 1);
            EXPECT_EQ(r.str(), "quadro com tamanho 2 acima do limite");
        });
    Bytes bad = f;
    // The payload now sums to 9 + 2 = 11, while the trailer holds 3.
    bad[12] = 9;
    dash_teste::call(
        102,
        [&](nucleo::wire::W& w) {
            w.bytes(bad);
            w.i64(10);
        },
        [](nucleo::wire::R& r) {
            EXPECT_EQ(r.u8(), 3);
            EXPECT_EQ(r.i64(), 1);
        });
    dash_teste::call(
        102,
        [&](nucleo::wire::W& w) {
            // Five bytes end inside the tag, so the length is still unknown and only the 12 header
            // bytes are asked for.
            w.bytes(Bytes(f.begin(), f.begin() + 5));
            w.i64(10);
        },
        [](nucleo::wire::R& r) {
            EXPECT_EQ(r.u8(), 0);
            EXPECT_EQ(r.i64(), 0);
            EXPECT_EQ(r.i64(), 12);
        });
}

TEST(StcpChecksum, EmptyAndFullBytes) {
    const Bytes ff(256, 0xFF);
    // The sum travels as a 32-bit field here, although a frame stores it in 16 bits.
    dash_teste::call(
        100, [&](nucleo::wire::W& w) { w.bytes(ff); },
        [](nucleo::wire::R& r) { EXPECT_EQ(r.u32(), 0xFF00u); });
}

}  // namespace
