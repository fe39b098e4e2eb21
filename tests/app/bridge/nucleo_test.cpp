// The bridge caller: every shape of reply, the release of the reply on every path, the operation
// table, and calls into the real core.
#include "bridge/Nucleo.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "../qt_print.h"

using namespace zavora;
using Nucleo::Failure;
using Nucleo::Op;

namespace {

// The span borrows the array's bytes, so `b` has to outlive it; the table's cases stay alive for
// the whole loop.
std::span<const std::uint8_t> view(const QByteArray& b) {
    return {reinterpret_cast<const std::uint8_t*>(b.constData()),
            static_cast<std::size_t>(b.size())};
}

// Lays out a failure as 1 status byte and three u32 fields, 13 bytes in all, then the message. `n`
// is the claimed message length and is not taken from `message`, so a case can lie about it: 3
// claimed over the two bytes of "ab" has to be refused.
QByteArray failureReply(std::uint8_t status, std::uint32_t domain, std::uint32_t code,
                        std::uint32_t n, const QByteArray& message) {
    WireWriter w;
    w.u8(status);
    w.u32(domain);
    w.u32(code);
    w.u32(n);
    return w.bytes() + message;
}

enum class Outcome { value, failure, malformed };

// `failure` is compared only when the outcome is a failure; the other cases keep the default.
struct ReplyCase {
    const char* scenario;
    QByteArray reply;
    Outcome outcome;
    Failure failure{0, 0, {}};
};

}  // namespace

TEST(NucleoReply, EachShapeOfReplyGivesItsOutcome) {
    // Status 0, then 7 as a little-endian u32.
    const QByteArray u32Seven = QByteArray::fromHex("0007000000");
    // Cutting the 13-byte header to 12 takes the last byte of the length field. The length
    // 0xFFFFFFFF guards the bounds check against wrapping: 13 + 0xFFFFFFFF is 12 in 32 bits, which
    // would seem to fit in the 14-byte reply.
    const ReplyCase cases[] = {
        {"empty reply", {}, Outcome::malformed},
        {"success whose output the reader can read", u32Seven, Outcome::value},
        {"success with bytes after what is read", u32Seven + "xyz", Outcome::value},
        {"success whose output ends early", QByteArray::fromHex("00070000"), Outcome::malformed},
        {"failure of exactly 13 bytes with an empty message", failureReply(1, 99, 1, 0, {}),
         Outcome::failure, Failure(99, 1, {})},
        {"failure of 12 bytes", failureReply(1, 99, 1, 0, {}).left(12), Outcome::malformed},
        {"status 2 with a well-formed failure", failureReply(2, 6, 4, 2, "ok"), Outcome::failure,
         Failure(6, 4, QStringLiteral("ok"))},
        {"message length one more than the bytes present", failureReply(1, 7, 1, 3, "ab"),
         Outcome::malformed},
        {"bytes after the message are ignored", failureReply(1, 2, 0, 1, "xYZ"), Outcome::failure,
         Failure(2, 0, QStringLiteral("x"))},
        {"ill-formed message repaired", failureReply(1, 1, 2, 2, "\xff\x41"), Outcome::failure,
         Failure(1, 2, QString(QChar::ReplacementCharacter) + QLatin1Char('A'))},
        {"message length near 4 GiB", failureReply(1, 1, 1, 0xFFFFFFFFu, "a"), Outcome::malformed},
    };
    for (const ReplyCase& c : cases) {
        std::uint32_t got = 0;
        try {
            // Exactly one u32 is read, so a longer output leaves bytes over and a shorter one
            // throws from inside the reader. `got` starts at 0, so a reader that was never run
            // fails the check for 7.
            Nucleo::readReply(view(c.reply), [&](WireReader& r) { got = r.u32(); });
            EXPECT_EQ(c.outcome, Outcome::value) << c.scenario;
            EXPECT_EQ(got, 7u) << c.scenario;
        } catch (const Failure& f) {
            EXPECT_EQ(c.outcome, Outcome::failure) << c.scenario;
            EXPECT_EQ(f, c.failure) << c.scenario << ": " << f.what();
        } catch (const WireReader::Malformed&) {
            EXPECT_EQ(c.outcome, Outcome::malformed) << c.scenario;
        }
    }
}

TEST(NucleoFailure, FailuresThatDifferOnlyInTheirMessageAreNotEqual) {
    EXPECT_EQ(Failure(1, 2, QStringLiteral("a")), Failure(1, 2, QStringLiteral("a")));
    EXPECT_FALSE(Failure(1, 2, QStringLiteral("a")) == Failure(1, 2, QStringLiteral("b")));
    EXPECT_FALSE(Failure(1, 2, QStringLiteral("a")) == Failure(1, 3, QStringLiteral("a")));
    EXPECT_STREQ(Failure(99, 3, QStringLiteral("operação desconhecida: 0")).what(),
                 "Nucleo.Failure(domain: 99, code: 3, message: \"operação desconhecida: 0\")");
}

// A stand-in bridge that answers a canned reply and counts the releases.
namespace fake {
// `call` and `release` are free functions with no context argument, so the answer they give and
// what they record live in these globals. Run reset() before each call under test; `request` and
// `handed` are overwritten by the call itself.
QByteArray answer;
bool nullReply = false;
QByteArray request;
int releases = 0;
ZvBuffer handed{};
bool sameWordsBack = false;

ZvBuffer call(std::uint32_t, const std::uint8_t* data, std::size_t len) {
    request = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
    if (nullReply) {
        // A null pointer with two different non-zero words: a caller that zeroes or swaps them on
        // the way back is caught by `sameWordsBack`.
        handed = ZvBuffer{nullptr, 5, 7};
        return handed;
    }
    // The extra byte keeps the size above zero, since malloc(0) may return null and an empty
    // answer would then look like the null reply.
    auto* p = static_cast<std::uint8_t*>(std::malloc(answer.size() + 1));
    std::memcpy(p, answer.constData(), answer.size());
    handed = ZvBuffer{p, static_cast<std::size_t>(answer.size()),
                      static_cast<std::size_t>(answer.size())};
    return handed;
}
void release(ZvBuffer b) {
    ++releases;
    // Compared before the free, while the pointer value is still valid. The free accepts null, so
    // the null reply takes the same path.
    sameWordsBack = b.ptr == handed.ptr && b.len == handed.len && b.cap == handed.cap;
    std::free(b.ptr);
}
const Nucleo::Bridge bridge{&call, &release};

void reset(QByteArray reply, bool null = false) {
    answer = std::move(reply);
    nullReply = null;
    releases = 0;
    sameWordsBack = false;
}
}  // namespace fake

TEST(NucleoCall, TheReplyIsReleasedOnceWhenTheReaderThrows) {
    // Status 0 with one byte of output, so the reply is a success and the exception can come only
    // from the reader.
    fake::reset(QByteArray::fromHex("0001"));
    EXPECT_THROW(Nucleo::callVia(
                     fake::bridge, Op::deviceModel, [](WireWriter& w) { w.str("AiM-M6-1"); },
                     [](WireReader&) { throw std::runtime_error("record refused"); }),
                 std::runtime_error);
    EXPECT_EQ(fake::releases, 1);
    EXPECT_TRUE(fake::sameWordsBack);
    // The text goes out as its byte length, 8, and its bytes. The operation number is not among
    // them: it travels as the first argument of the bridge's call.
    EXPECT_EQ(fake::request, QByteArray::fromHex("08000000") + "AiM-M6-1");
}

TEST(NucleoCall, TheReplyIsReleasedOnceOnSuccessFailureAndMalformedReplies) {
    // In order: a success holding the byte 6, a complete failure, and a failure status with no
    // header behind it.
    const QByteArray replies[] = {QByteArray::fromHex("0006"), failureReply(1, 99, 1, 0, {}),
                                  QByteArray::fromHex("01")};
    for (const QByteArray& reply : replies) {
        fake::reset(reply);
        // Which exception comes out is left unchecked here; the count of releases has to be 1
        // whichever it is.
        try {
            Nucleo::callVia(
                fake::bridge, Op::deviceModel, [](WireWriter&) {}, [](WireReader& r) { r.u8(); });
        } catch (...) {
        }
        EXPECT_EQ(fake::releases, 1) << reply.toHex().constData();
        EXPECT_TRUE(fake::sameWordsBack);
    }
}

TEST(NucleoCall, ANullReplyIsMalformedAndItsWordsStillGoBack) {
    // The reader below reads nothing, so Malformed has to come from the null pointer itself and
    // not from a short read.
    fake::reset({}, true);
    EXPECT_THROW(Nucleo::callVia(
                     fake::bridge, Op::catalog, [](WireWriter&) {}, [](WireReader&) {}),
                 WireReader::Malformed);
    EXPECT_EQ(fake::releases, 1);
    EXPECT_TRUE(fake::sameWordsBack);
}

TEST(NucleoCall, TheRealCoreAnswersDeviceModel) {
    const int model = Nucleo::call(
        Op::deviceModel, [](WireWriter& w) { w.str(QStringLiteral("aim-m6-1234")); },
        [](WireReader& r) { return int(r.u8()); });
    EXPECT_EQ(model, 6);
}

TEST(NucleoCall, AnUnreadableRequestComesBackAsTheBridgeFailure) {
    try {
        // The writer leaves the request empty, so the core finds no length for the text it expects
        // and answers with a failure, which the caller throws as Failure.
        Nucleo::call(
            Op::deviceModel, [](WireWriter&) {}, [](WireReader& r) { return r.u8(); });
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f, Failure(99, 1, QStringLiteral("dados inválidos na ponte")));
    }
}

TEST(NucleoValueDeathTest, AFailureOfAnOperationThatCannotFailStopsTheProgram) {
    // This style starts the test program again for the child instead of only forking, because a
    // forked child keeps just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected output is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(Nucleo::value(
                     Op::deviceModel, [](WireWriter&) {}, [](WireReader& r) { return r.u8(); }),
                 "núcleo: deviceModel falhou: Nucleo.Failure\\(domain: 99, code: 1, message: "
                 "\"dados inválidos na ponte\"\\)");
}

TEST(NucleoOp, NumbersWithoutAnOperationGiveNoCase) {
    // 0 and 0xFFFFFFFF lie outside the range 1 to 153 in use; the others are gaps inside it.
    for (std::uint32_t raw : {0u, 4u, 13u, 54u, 111u, 119u, 152u, 0xFFFFFFFFu})
        EXPECT_FALSE(Nucleo::opFromRaw(raw).has_value()) << raw;
    EXPECT_EQ(Nucleo::opFromRaw(110), Op::deviceModel);
    EXPECT_STREQ(Nucleo::opName(Op::deviceModel), "deviceModel");
    EXPECT_STREQ(Nucleo::opName(Op::mathCheck), "mathCheck");
}

TEST(NucleoOp, AllOperationsRoundTripThroughTheirNumbers) {
    // Sets drop duplicates, so 107 entries in each means that no two operations share a number or
    // a name. With numbers from 1 to 153, that leaves 46 gaps.
    ASSERT_EQ(Nucleo::allOps().size(), 107u);
    std::set<std::uint32_t> numbers;
    std::set<std::string> names;
    for (Op op : Nucleo::allOps()) {
        EXPECT_EQ(Nucleo::opFromRaw(Nucleo::rawValue(op)), op);
        numbers.insert(Nucleo::rawValue(op));
        names.insert(Nucleo::opName(op));
    }
    EXPECT_EQ(numbers.size(), 107u);
    EXPECT_EQ(names.size(), 107u);
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), 153u);
    // A round trip would still pass if the numbers shifted together; these fixed points would not.
    EXPECT_EQ(Nucleo::rawValue(Op::zlibInflate), 1u);
    EXPECT_EQ(Nucleo::rawValue(Op::catalog), 55u);
    EXPECT_EQ(Nucleo::rawValue(Op::bancoOpen), 120u);
    EXPECT_EQ(Nucleo::rawValue(Op::espelhoGravar), 151u);
}
