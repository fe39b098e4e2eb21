// Seeded random and mutated input for the operations that read bytes from a dash: 102 (frame
// finder), 108 (session table) and 109 (discovery reply), thousands of cases each. Every reply
// must be a success whose output has the documented shape; the finder must also always make
// progress or ask for more bytes than it has. Runs under the sanitizer build too.
#include <gtest/gtest.h>

#include <random>

#include "dash/command.h"
#include "dash/frame.h"
#include "ponte.h"

namespace {

using dash_teste::Bytes;

// Feeds random and damaged bytes to operations 102, 108 and 109 and checks the shape of each reply
// instead of exact values. Mutator makes the input from one seeded generator, so a run can be
// repeated, and adding or removing a draw changes the cases after it. The tests mix valid seed
// data with fragments the parsers look for, so that cases can get past the first checks. Replies
// are read field by field in wire order; ok() and left() at the end show that nothing was missing
// or extra.
class Mutator {
public:
    explicit Mutator(std::uint32_t seed) : m_rng(seed) {}

    // Gives 0 to n - 1. For n = 0 it returns 0 without a draw, which avoids a modulo by zero.
    std::size_t below(std::size_t n) { return n ? m_rng() % n : 0; }

    // The length is drawn first, from 0 to max inclusive, then one value per byte; an empty result
    // is a wanted case.
    Bytes random(std::size_t max) {
        Bytes b(below(max + 1));
        for (auto& x : b) x = static_cast<std::uint8_t>(m_rng());
        return b;
    }

    // Flips, inserts, deletes and splices a few times.
    Bytes mutate(Bytes b, const std::vector<Bytes>& pieces) {
        // One to six rounds work on the same copy, so the damage adds up. pieces must not be
        // empty, because case 2 takes an element without checking.
        const std::size_t rounds = 1 + below(6);
        for (std::size_t k = 0; k < rounds; ++k) {
            switch (below(5)) {
                case 0:
                    // An earlier round may have emptied b, so the cases that index into it test
                    // for that first.
                    if (!b.empty()) b[below(b.size())] ^= static_cast<std::uint8_t>(1u << below(8));
                    break;
                case 1:
                    if (!b.empty()) b[below(b.size())] = static_cast<std::uint8_t>(m_rng());
                    break;
                case 2: {
                    const Bytes& p = pieces[below(pieces.size())];
                    // There are size() + 1 positions, so a piece can also land at the very end or
                    // in an empty buffer.
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)),
                             p.begin(), p.end());
                    break;
                }
                case 3:
                    if (!b.empty()) {
                        const std::size_t at = below(b.size());
                        // at is below size(), so at least one byte remains and n cannot run past
                        // the end: with 10 bytes and at = 8, n is 1 or 2.
                        const std::size_t n = 1 + below(std::min<std::size_t>(16, b.size() - at));
                        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                                b.begin() + static_cast<std::ptrdiff_t>(at + n));
                    }
                    break;
                default:
                    // The new length is at most the current one, so this can only truncate,
                    // possibly to nothing.
                    b.resize(below(b.size() + 1));
                    break;
            }
        }
        return b;
    }

private:
    std::mt19937 m_rng;
};

TEST(DashFuzz, FrameFinderAlwaysProgressesOrWaits) {
    Mutator m(102);
    // Fragments of frame syntax: starts, tags, a header end, length fields of the largest value
    // and of 64, and two whole frames.
    const std::vector<Bytes> pieces = {{'<', 'h'},
                                       {'S', 'T', 'C', 'P'},
                                       {'S', 'T', 'N', 'C'},
                                       {0, '>'},
                                       {'<'},
                                       {'>'},
                                       {0xFF, 0xFF, 0xFF, 0xFF},
                                       {0x40, 0, 0, 0},
                                       nucleo::dash::encode(0, Bytes{1, 2, 3}),
                                       nucleo::dash::encode(1, Bytes(64, 0))};
    // -1 and 0 both allow only empty payloads, 64 is exactly the payload size of the last piece,
    // and INT64_MAX lets any declared length through.
    const std::int64_t limits[] = {-1, 0, 4, 64, 4096, 69568, INT64_MAX};
    for (int i = 0; i < 6000; ++i) {
        // Two cases in three start from a valid frame, since random bytes seldom form a header by
        // themselves.
        Bytes seed = i % 3 == 0 ? m.random(200) : nucleo::dash::encode(i % 2, m.random(80));
        const Bytes input = m.mutate(seed, pieces);
        const std::int64_t limit = limits[m.below(std::size(limits))];
        const Bytes reply = dash_teste::raw_call(102, [&](nucleo::wire::W& w) {
            w.bytes(input);
            w.i64(limit);
        });
        // Damaged input is not a failure of the operation: the status must be 0, and the reader
        // starts right after it.
        ASSERT_EQ(reply[0], 0);
        nucleo::wire::R r(reply.data() + 1, reply.size() - 1);
        const std::uint8_t kind = r.u8();
        const std::int64_t advance = r.i64();
        const auto len = static_cast<std::int64_t>(input.size());
        ASSERT_GE(advance, 0);
        // The caller drops this many bytes, so it must not exceed what was passed in.
        ASSERT_LE(advance, len);
        switch (kind) {
            case 0: {
                const std::int64_t need = r.i64();
                // Either everything but a possible frame start can go, or a frame start waits at
                // the front for more bytes than are left after the drop.
                if (need != 0) {
                    // If need were already met, a caller would ask again with the same bytes and
                    // get the same answer without end. For one garbage byte followed by <hS, need
                    // is 12 and 3 bytes are left.
                    ASSERT_GT(need, len - advance);
                }
                break;
            }
            case 1: {
                // Dropping at least one byte per result is what lets a read loop come to an end.
                ASSERT_GT(advance, 0);
                const std::uint8_t tag = r.u8();
                ASSERT_LE(tag, 1);
                auto payload = r.bytes();
                // A negative limit counts as zero, hence the clamp before comparing.
                ASSERT_LE(static_cast<std::int64_t>(payload.size()),
                          std::max<std::int64_t>(limit, 0));
                break;
            }
            case 2:
                ASSERT_GT(advance, 0);
                ASSERT_FALSE(r.str().empty());
                break;
            case 3:
                ASSERT_GT(advance, 0);
                break;
            default:
                // int() is needed because a uint8_t would be printed as a character.
                FAIL() << "kind " << int(kind);
        }
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.left(), 0u);
    }
}

TEST(DashFuzz, SessionTableNeverFailsAndOnlyTakesValidNames) {
    Mutator m(108);
    // Both header forms and separators, ASCII and Unicode line breaks, a NUL, broken UTF-8, an
    // integer one below the int64 minimum, and a run of column names that can shift or repeat
    // columns.
    const std::vector<Bytes> pieces = {dash_teste::bytes_of("name,"),
                                       dash_teste::bytes_of("name;"),
                                       dash_teste::bytes_of(","),
                                       dash_teste::bytes_of(";"),
                                       dash_teste::bytes_of("\r\n"),
                                       dash_teste::bytes_of(".xrz"),
                                       dash_teste::bytes_of("\xE2\x80\xA8"),
                                       dash_teste::bytes_of("\xC2\x85"),
                                       {0},
                                       {0xFF},
                                       {0xF0, 0x9F},
                                       dash_teste::bytes_of("-9223372036854775809"),
                                       dash_teste::bytes_of("size,nbest,best,nlap")};
    const Bytes seed = dash_teste::bytes_of(
        "name,size,date,hour,nlap,nbest,best,pilota,track_name\r\n"
        "a_0001.xrz,30021,14/01/2025,14:23:31,19,8,55611,,Duvoz\r\n"
        "a_0002.xrz,40026,14/01/2025,14:57:05,20,9,55203,,Duvoz\r\n");
    for (int i = 0; i < 4000; ++i) {
        // One case in four is purely random and is not mutated. The others each start again from
        // the same seed, so damage does not build up from case to case.
        const Bytes input = i % 4 == 0 ? m.random(300) : m.mutate(seed, pieces);
        const Bytes reply = dash_teste::raw_call(108, [&](nucleo::wire::W& w) { w.bytes(input); });
        ASSERT_EQ(reply[0], 0);
        nucleo::wire::R r(reply.data() + 1, reply.size() - 1);
        const std::uint32_t count = r.u32();
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::string name = r.str();
            // The same rule guards read requests, so a listed name can be used to ask for its
            // file.
            ASSERT_TRUE(nucleo::dash::is_valid_file_name(name)) << name;
            r.i64();
            r.str();
            r.str();
            r.i64();
            const auto nbest = r.opt_i64();
            const auto best = r.opt_i64();
            // Zero and negative values are reported as absent, so a value that is present must be
            // positive.
            if (nbest) {
                ASSERT_GT(*nbest, 0);
            }
            if (best) {
                ASSERT_GT(*best, 0);
            }
            r.str();
            r.str();
        }
        ASSERT_TRUE(r.ok());  // every text is valid UTF-8, or str() would have failed
        ASSERT_EQ(r.left(), 0u);
    }
}

TEST(DashFuzz, DiscoveryReplyNeverFailsAndTextsAreClean) {
    Mutator m(109);
    Bytes seed(236, 0);
    seed[0] = 0xEC;
    const std::string wifi = "AiM-MYC6-6013123";
    std::copy(wifi.begin(), wifi.end(), seed.begin() + 148);
    const std::vector<Bytes> pieces = {
        dash_teste::bytes_of("AiM-"), {0xEC}, {0}, {0xFF, 0xFE}, {'\r', '\n'}, {0xE2, 0x80, 0xA9}};
    for (int i = 0; i < 4000; ++i) {
        Bytes input = m.mutate(seed, pieces);
        // Mutations can hit or shift the first byte. Restoring the marker in every second case
        // keeps replies reaching the field parsing.
        if (i % 2 == 0 && !input.empty()) input[0] = 0xEC;
        const Bytes reply = dash_teste::raw_call(109, [&](nucleo::wire::W& w) { w.bytes(input); });
        ASSERT_EQ(reply[0], 0);
        nucleo::wire::R r(reply.data() + 1, reply.size() - 1);
        const std::uint8_t flag = r.u8();
        // Length and marker alone decide, whatever the other bytes hold, so the flag is compared
        // in both directions.
        ASSERT_EQ(flag == 1, input.size() >= 236 && input[0] == 0xEC);
        if (flag) {
            // This is the address. The loop then takes the name and the firmware, and the serial
            // and wifi name follow.
            r.str();
            for (int k = 0; k < 2; ++k) {
                const std::string t = r.str();
                ASSERT_EQ(t.find_first_of("\r\n\v\f"), std::string::npos);
            }
            r.u32();
            r.str();
            const auto id = r.opt_str();
            if (id) {
                // rfind from position 0 can match only at the start, which makes it a prefix test.
                ASSERT_EQ(id->rfind("AiM-", 0), 0u);
                ASSERT_LE(id->size(), 52u * 3);  // 52 bytes at most, each repaired to ≤ 3
            }
        }
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.left(), 0u);
    }
}

}  // namespace
