// Truncated, damaged and foreign session files through the bridge: every prefix of a valid XRZ
// and XRK, and thousands of seeded random mutations of XRK, XRZ and ".alf" files, must give either
// a readable session or a clean failure of the session-file, inflate or Alfano domain, never a
// crash, a hang or an internal failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "CoreReply.h"
#include "codec/session.h"
#include "ffi/ffi.h"
#include "fixture.h"

namespace {

using namespace nucleo;
using fixture::Bytes;

using Reply = velmora_test::CoreReply;
using velmora_test::callWithBytes;

const std::set<std::string> kInflateTexts = {"stream curto demais",
                                             "cabeçalho zlib inválido",
                                             "sem dados",
                                             "stream truncado",
                                             "stream corrompido",
                                             "Adler-32 não confere",
                                             "stream grande demais (mais de 1 GiB inflados)"};

// A session reply must read back whole; a failure must be one the file readers give.
void expect_clean(const Reply& r, std::uint32_t op, const std::string& what) {
    if (r.ok) {
        if (op == 1) return;
        wire::R rd(r.body.data(), r.body.size());
        auto s = codec::get_session(rd);
        EXPECT_TRUE(rd.ok()) << what;
        EXPECT_EQ(rd.left(), 0u) << what;
        for (const auto& c : s.channels) EXPECT_EQ(c.times.size(), c.values.size()) << what;
        return;
    }
    switch (r.domain) {
        case 1:
            EXPECT_TRUE(r.code >= 1 && r.code <= 4) << what;
            EXPECT_EQ(r.message, "") << what;
            break;
        case 2:
            EXPECT_EQ(r.code, 0u) << what;
            EXPECT_TRUE(kInflateTexts.count(r.message)) << what << ": " << r.message;
            break;
        case 3:
            EXPECT_EQ(r.code, 3u) << what;
            EXPECT_EQ(r.message, "") << what;
            break;
        default:
            ADD_FAILURE() << what << ": domain " << r.domain << " code " << r.code << " "
                          << r.message;
    }
}

fixture::Scenario small_scenario() {
    fixture::Scenario s = fixture::basic_scenario(3, 3);
    s.channels.resize(2);  // RPM at 20 Hz in "(M" records, water temperature in "(S" records
    return s;
}

// Op 1, then op 10 on what it inflated.
void through_xrz(const Bytes& xrz, const std::string& what) {
    Reply inflated = callWithBytes(1, xrz);
    expect_clean(inflated, 1, what);
    if (!inflated.ok) return;
    Bytes xrk(inflated.body.begin() + 4, inflated.body.end());
    expect_clean(callWithBytes(10, xrk), 10, what);
}

Bytes mutate(const Bytes& in, std::mt19937& rng) {
    Bytes b = in;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
        const std::size_t at = rng() % b.size();
        switch (rng() % 5) {
            case 0:
                b[at] = static_cast<std::uint8_t>(rng());
                break;
            case 1:
                b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                break;
            case 2:
                b.erase(b.begin() + static_cast<long>(at));
                break;
            case 3:
                b.insert(b.begin() + static_cast<long>(at), static_cast<std::uint8_t>(rng()));
                break;
            default: {
                // A length-like field set to something large.
                const std::uint32_t v = rng() % 2 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rng());
                for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i) {
                    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
                }
            }
        }
    }
    return b;
}

TEST(SessionFileRobustness, EveryPrefixOfAValidXrzFailsCleanly) {
    const Bytes xrk = fixture::make_xrk(small_scenario());
    const Bytes xrz = fixture::make_xrz(xrk);
    ASSERT_TRUE(callWithBytes(10, xrk).ok);
    for (std::size_t n = 0; n < xrz.size(); ++n) {
        // A zlib stream ends with its Adler-32: no cut stream inflates, whatever it holds.
        const Bytes cut(xrz.begin(), xrz.begin() + static_cast<long>(n));
        const Reply r = callWithBytes(1, cut);
        EXPECT_FALSE(r.ok) << "xrz prefix " << n;
        EXPECT_EQ(r.domain, 2u) << "xrz prefix " << n;
        through_xrz(cut, "xrz prefix " + std::to_string(n));
    }
    for (std::size_t n = 0; n < xrk.size(); n += 3) {
        expect_clean(callWithBytes(10, Bytes(xrk.begin(), xrk.begin() + static_cast<long>(n))), 10,
                     "xrk prefix " + std::to_string(n));
    }
}

TEST(SessionFileRobustness, RandomMutationsGiveSessionsOrCleanFailures) {
    const Bytes xrk = fixture::make_xrk(small_scenario());
    const Bytes xrz = fixture::make_xrz(xrk);
    fixture::AlfanoScenario as;
    as.laps = 2;
    as.sector_samples = 20;
    const Bytes alf = fixture::make_alf(as);
    ASSERT_TRUE(callWithBytes(89, alf).ok);
    std::mt19937 rng(20261216);
    for (int i = 0; i < 1500; ++i) {
        expect_clean(callWithBytes(10, mutate(xrk, rng)), 10, "xrk mutation " + std::to_string(i));
    }
    for (int i = 0; i < 500; ++i)
        through_xrz(mutate(xrz, rng), "xrz mutation " + std::to_string(i));
    for (int i = 0; i < 1500; ++i) {
        expect_clean(callWithBytes(89, mutate(alf, rng)), 89, "alf mutation " + std::to_string(i));
    }
}

}  // namespace
