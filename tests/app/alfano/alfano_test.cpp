// The application's Alfano wrappers through the real core: command frames and reply checks, the
// translation of core failures, the directory, entry, header and lap-table records decoded from
// fixture memory, the entry's JSON form, and the ".alf" container.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <stdexcept>

#include "../qt_print.h"
#include "Thrown.h"
#include "alfano/AlfanoDirectory.h"
#include "alfano/AlfanoEntry.h"
#include "alfano/AlfanoError.h"
#include "alfano/AlfanoFile.h"
#include "alfano/AlfanoHeader.h"
#include "alfano/AlfanoProtocol.h"
#include "alfano/AlfanoSector.h"
#include "bridge/Nucleo.h"
#include "bridge/WireReader.h"
#include "fixture.h"
#include "session/XRKError.h"

using namespace zavora;
using Command = AlfanoProtocol::Command;

namespace {

QByteArray qbytes(const fixture::Bytes& b) {
    // The bytes are copied, so the result may outlive b; the calls below often pass a temporary.
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// A 258-byte frame holding `head` from byte 0, zeros, and the XOR of bytes 0-256 at byte 257.
QByteArray expectedFrame(std::initializer_list<unsigned char> head) {
    // The zeros after head do not change an XOR, so folding in the head alone gives the check of
    // all 257 bytes.
    QByteArray f(258, '\0');
    unsigned char x = 0;
    int i = 0;
    for (unsigned char b : head) {
        f[i++] = static_cast<char>(b);
        x ^= b;
    }
    f[257] = static_cast<char>(x);
    return f;
}

// `n` data bytes starting at `seed`, followed by their XOR.
QByteArray checked(int n, int seed) {
    // The values climb by 7 and wrap at 256: seed 3 gives 3, 10, 17 and so on. The result has n +
    // 1 bytes. Since 7 is odd, 256 steps visit each byte value once, so a whole page's check byte
    // is 0 for any seed.
    QByteArray out;
    unsigned char x = 0;
    for (int i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(seed + i * 7);
        out.append(static_cast<char>(b));
        x ^= b;
    }
    out.append(static_cast<char>(x));
    return out;
}

using velmora_test::thrown;

// Gives the kind of the AlfanoError that f throws, so a test can compare it in one expression.
AlfanoError::Kind alfanoKind(auto&& f) { return thrown<AlfanoError>(f).kind(); }

// What the shared translation turns `error` into.
std::exception_ptr translated(std::exception_ptr error) {
    // rethrowTranslated works on the exception being handled, so it has to be called inside a
    // catch. What it throws leaves the inner handler and is caught by the outer one, whose
    // exception_ptr keeps it alive after the return.
    try {
        try {
            std::rethrow_exception(error);
        } catch (...) {
            AlfanoError::rethrowTranslated();
        }
    } catch (...) {
        return std::current_exception();
    }
    // Reached only if rethrowTranslated returned without throwing.
    return nullptr;
}

}  // namespace

// ---- frames and replies ----

TEST(AlfanoFrames, FramesHoldTheCodeParametersAndXorCheck) {
    struct Case {
        const char* name;
        Command command;
        QByteArray frame;
    };
    // Numbers go lowest byte first. Block 0x12345 keeps 0x2345, sent as 45 23; page 0x7ABCDEF
    // keeps 0xABCDEF, sent as EF CD AB, and the count 0x105 keeps 05. The PIN is measured in UTF-8
    // bytes, not characters: "é1" is C3 A9 31, three bytes, so three '0' characters fill it up to
    // six.
    const Case cases[] = {
        {"block 15", Command::block(15), expectedFrame({0x2B, 0x0F, 0x00, 0x00, 0x80})},
        {"block keeps 16 bits", Command::block(0x12345),
         expectedFrame({0x2B, 0x45, 0x23, 0, 0x80})},
        {"pages", Command::pages(0x012345, 8), expectedFrame({0x17, 0x45, 0x23, 0x01, 0x08})},
        {"pages keeps 24 and 8 bits", Command::pages(0x7ABCDEF, 0x105),
         expectedFrame({0x17, 0xEF, 0xCD, 0xAB, 0x05})},
        {"identify", Command::identify(),
         expectedFrame({0x36, 0x07, 0x02, 0x00, 0x00, 0x00, 0x50, 0x09})},
        {"short pin padded with 0", Command::open(QStringLiteral("482")),
         expectedFrame({0x2D, '4', '8', '2', '0', '0', '0'})},
        {"long pin cut to six bytes", Command::open(QStringLiteral("12345678")),
         expectedFrame({0x2D, '1', '2', '3', '4', '5', '6'})},
        {"empty pin", Command::open(QString()),
         expectedFrame({0x2D, '0', '0', '0', '0', '0', '0'})},
        {"pin not checked for digits", Command::open(QStringLiteral("é1")),
         expectedFrame({0x2D, 0xC3, 0xA9, '1', '0', '0', '0'})},
    };
    for (const Case& c : cases) EXPECT_EQ(AlfanoProtocol::frame(c.command), c.frame) << c.name;
    // Block 15's check byte: 0x2B ^ 0x0F ^ 0x80.
    EXPECT_EQ(static_cast<unsigned char>(AlfanoProtocol::frame(Command::block(15))[257]), 0xA4);
}

TEST(AlfanoFrames, CommandsCarryTheirCodesReplyLengthsAndOnlyReadOnlyCodes) {
    struct Case {
        Command command;
        std::uint8_t code;
        qint64 length;
    };
    // The lengths include the check bytes: a block is 128 + 1, a page 256 + 1, and eight pages are
    // 8 * 257 = 2056.
    const Case cases[] = {
        {Command::open(QStringLiteral("000000")), 0x2D, 1},
        {Command::block(20), 0x2B, 129},
        {Command::pages(0, 1), 0x17, 257},
        {Command::pages(0x100, 8), 0x17, 2056},
        {Command::identify(), 0x36, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.command.code(), c.code);
        EXPECT_EQ(c.command.responseLength(), c.length);
        EXPECT_TRUE(AlfanoProtocol::readOnlyCodes().contains(c.command.code()));
    }
    // The loop found four different codes in the set, so a size of 4 proves it holds nothing else.
    // A new command code therefore fails here until the test is changed with it.
    EXPECT_EQ(AlfanoProtocol::readOnlyCodes().size(), 4);
}

TEST(AlfanoFrames, CommandsAreEqualOnlyWithTheSameCaseAndPayload) {
    EXPECT_EQ(Command::open(QStringLiteral("1234")), Command::open(QStringLiteral("1234")));
    // Both PINs would be padded to 123400 in the frame, yet the commands differ: equality looks at
    // the PIN as given.
    EXPECT_NE(Command::open(QStringLiteral("1234")), Command::open(QStringLiteral("12340")));
    EXPECT_EQ(Command::pages(16, 2), Command::pages(16, 2));
    EXPECT_NE(Command::pages(16, 2), Command::pages(16, 3));
    // The same number in another case of the command is not equal either.
    EXPECT_NE(Command::block(5), Command::pages(5, 0));
    EXPECT_NE(Command::block(5), Command::block(6));
    EXPECT_EQ(Command::identify(), Command::identify());
}

TEST(AlfanoReplies, BlockReplyIsCheckedAndStripped) {
    // 129 bytes: the data and its check byte.
    const QByteArray good = checked(128, 3);
    // The byte after the check is ignored, and neither it nor the check appears in the payload.
    EXPECT_EQ(AlfanoProtocol::blockPayload(good + "Z"), good.first(128));
    // All the data is there but the check byte is missing, which counts as a short reply, not as a
    // bad checksum.
    EXPECT_EQ(alfanoKind([&] { AlfanoProtocol::blockPayload(good.first(128)); }),
              AlfanoError::Kind::shortReply);
    // Only the check byte changes, by one bit, so the data itself is still right when the reply is
    // refused.
    QByteArray bad = good;
    bad[128] = static_cast<char>(bad[128] ^ 1);
    EXPECT_EQ(alfanoKind([&] { AlfanoProtocol::blockPayload(bad); }),
              AlfanoError::Kind::badChecksum);
}

TEST(AlfanoReplies, PageRepliesFailWholeOnOneBadPage) {
    // Each page has its own seed, so pages joined in the wrong order would show. Their data starts
    // at 0, 257 and 514, each check byte sitting between one page and the next.
    const QByteArray pages = checked(256, 1) + checked(256, 2) + checked(256, 3);
    QByteArray data = pages.mid(0, 256) + pages.mid(257, 256) + pages.mid(514, 256);
    EXPECT_EQ(AlfanoProtocol::pagesPayload(pages + "tail", 3), data);
    // Asking for fewer pages than the reply holds gives just those: 2 * 256 = 512 bytes.
    EXPECT_EQ(AlfanoProtocol::pagesPayload(pages, 2), data.first(512));

    // Index 257 + 256 = 513 is the check byte of the second page. The first and third pages are
    // still good, but the call throws and hands back no partial data.
    QByteArray bad = pages;
    bad[257 + 256] = static_cast<char>(bad[257 + 256] ^ 0x40);
    EXPECT_EQ(alfanoKind([&] { AlfanoProtocol::pagesPayload(bad, 3); }),
              AlfanoError::Kind::badChecksum);
    // One byte less than the 771 that three pages need.
    EXPECT_EQ(alfanoKind([&] { AlfanoProtocol::pagesPayload(pages.chopped(1), 3); }),
              AlfanoError::Kind::shortReply);

    // A count of zero or below asks for nothing, so even an empty reply is enough and no error is
    // thrown.
    EXPECT_EQ(AlfanoProtocol::pagesPayload(QByteArray(), 0), QByteArray());
    EXPECT_EQ(AlfanoProtocol::pagesPayload(QByteArray(), -4), QByteArray());
}

// ---- failure translation ----

TEST(AlfanoFailures, CoreFailuresTranslateByDomainAndCode) {
    using A = AlfanoError::Kind;
    using X = XRKError::Kind;
    // Domain 3 becomes an AlfanoError. Codes outside 1 to 3, here 0 and 77, fall back to
    // invalidFile.
    const struct {
        std::uint32_t code;
        A kind;
    } alfano[] = {{1, A::shortReply},
                  {2, A::badChecksum},
                  {3, A::invalidFile},
                  {0, A::invalidFile},
                  {77, A::invalidFile}};
    for (const auto& c : alfano) {
        auto e = translated(std::make_exception_ptr(Nucleo::Failure(3, c.code, {})));
        EXPECT_EQ(alfanoKind([&] { std::rethrow_exception(e); }), c.kind) << c.code;
    }
    // Domain 1 becomes an XRKError, and codes outside 1 to 4 fall back to damaged.
    const struct {
        std::uint32_t code;
        X kind;
    } session[] = {{1, X::notXRK}, {2, X::damaged}, {3, X::noLaps},
                   {4, X::noGPS},  {0, X::damaged}, {5, X::damaged}};
    for (const auto& c : session) {
        auto e = translated(std::make_exception_ptr(Nucleo::Failure(1, c.code, {})));
        EXPECT_EQ(thrown<XRKError>([&] { std::rethrow_exception(e); }).kind(), c.kind) << c.code;
    }
    // Code 2 has a translation in both domains 1 and 3, so getting the same Failure back shows
    // that the domain is what decides. The comparison covers the whole Failure, with its message
    // in place.
    for (std::uint32_t domain : {0u, 2u, 4u, 99u}) {
        const Nucleo::Failure f(domain, 2, QStringLiteral("mensagem"));
        auto e = translated(std::make_exception_ptr(f));
        EXPECT_EQ(thrown<Nucleo::Failure>([&] { std::rethrow_exception(e); }), f) << domain;
    }
}

TEST(AlfanoFailures, ErrorsThatAreNotCoreFailuresPassUnchanged) {
    // thrown names the exact type expected, so an error wrapped in another type would fail the
    // test.
    auto malformed = translated(std::make_exception_ptr(WireReader::Malformed()));
    thrown<WireReader::Malformed>([&] { std::rethrow_exception(malformed); });
    // The message is compared too, so it must come through along with the type.
    auto other = translated(std::make_exception_ptr(std::out_of_range("fora")));
    EXPECT_STREQ(thrown<std::out_of_range>([&] { std::rethrow_exception(other); }).what(), "fora");
}

// ---- memory records ----

TEST(AlfanoRecords, DirectoryDecodesAndListsItsEntryBlocks) {
    const auto d = AlfanoDirectory::make(qbytes(fixture::alfano_directory(3, 20, 0x123456)));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (AlfanoDirectory{3, 20, 0x123456}));
    // The blocks run on from the first one: three entries from 20 are 20, 21 and 22.
    EXPECT_EQ(d->entries(), (std::vector<qint64>{20, 21, 22}));

    // 255 entries from block 18 would run up to 272; the list stops at block 255, which leaves 255
    // - 18 + 1 = 238.
    const auto full = AlfanoDirectory::make(qbytes(fixture::alfano_directory(255, 18, 0)));
    ASSERT_TRUE(full);
    const auto blocks = full->entries();
    ASSERT_EQ(blocks.size(), 238u);
    EXPECT_EQ(blocks.front(), 18);
    EXPECT_EQ(blocks.back(), 255);
}

TEST(AlfanoRecords, DirectoryIsNoneWhenShortOrImpossible) {
    const QByteArray good = qbytes(fixture::alfano_directory(3, 20, 0));
    // 81 bytes are the least that decode, and 80 are one too few.
    EXPECT_FALSE(AlfanoDirectory::make(good.first(80)));
    EXPECT_TRUE(AlfanoDirectory::make(good.first(81)));
    // These sit just outside the limits that the test above accepts: a count from 1 to 255 and a
    // first block of 18 or more.
    EXPECT_FALSE(AlfanoDirectory::make(qbytes(fixture::alfano_directory(0, 20, 0))));
    EXPECT_FALSE(AlfanoDirectory::make(qbytes(fixture::alfano_directory(256, 20, 0))));
    EXPECT_FALSE(AlfanoDirectory::make(qbytes(fixture::alfano_directory(3, 17, 0))));
}

TEST(AlfanoRecords, EntryDecodesWithItsIndexAndFirst128RawBytes) {
    const QByteArray block = qbytes(fixture::alfano_entry(0x010000, 0x2000, 7, 61234));
    // The index comes from the caller, not from the bytes. The 12 extra bytes must not reach raw,
    // which is compared with the 128-byte block below.
    const auto e = AlfanoEntry::make(21, block + QByteArray(12, 'x'));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->index, 21);
    EXPECT_EQ(e->start, 0x010000);
    EXPECT_EQ(e->lapTable, 0x2000);
    EXPECT_EQ(e->laps, 7);
    EXPECT_EQ(e->bestLapMs, 61234);
    EXPECT_EQ(e->raw, block);
}

TEST(AlfanoRecords, EntryIsNoneForEmptySlotsAndShortBlocksAndBestLapMayBeAbsent) {
    // 0xFFFFFF as either address marks a slot with no session, so no entry is made.
    EXPECT_FALSE(AlfanoEntry::make(18, qbytes(fixture::alfano_entry(0xFFFFFF, 0x2000, 1, 1))));
    EXPECT_FALSE(AlfanoEntry::make(18, qbytes(fixture::alfano_entry(0x1000, 0xFFFFFF, 1, 1))));
    const QByteArray good = qbytes(fixture::alfano_entry(0x1000, 0x2000, 1, 1));
    EXPECT_FALSE(AlfanoEntry::make(18, good.first(127)));
    // Both values mean that no best lap was recorded; the entry itself is still valid.
    for (std::uint32_t none : {0u, 0xFFFFFFu}) {
        const auto e =
            AlfanoEntry::make(18, qbytes(fixture::alfano_entry(0x1000, 0x2000, 1, none)));
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->bestLapMs) << none;
    }
}

TEST(AlfanoRecords, HeaderGivesPaddedDateAndTimeAndTrimmedNames) {
    fixture::AlfanoHeader h;
    // The small numbers show the padding to two digits, and the year counts from 2000, so 24 gives
    // 2024. The track's "*P*" mark and the spaces around both names must go.
    h.next = 0xABCDEF;
    h.day = 5;
    h.month = 3;
    h.year = 24;
    h.hour = 9;
    h.minute = 7;
    h.second = 3;
    h.track = "*P*  Interlagos ";
    h.driver = " Ana Souza";
    const auto header = AlfanoHeader::make(qbytes(fixture::alfano_header(h)));
    ASSERT_TRUE(header);
    EXPECT_EQ(*header,
              (AlfanoHeader{QStringLiteral("05/03/2024"), QStringLiteral("09:07:03"),
                            QStringLiteral("Interlagos"), QStringLiteral("Ana Souza"), 0xABCDEF}));

    // The highest year byte gives 2255. "*P" lacks its closing asterisk, so it is not taken as the
    // mark and stays in the name.
    h.year = 255;
    h.track = "*P";
    const QByteArray bytes = qbytes(fixture::alfano_header(h));
    EXPECT_EQ(AlfanoHeader::make(bytes)->date, QStringLiteral("05/03/2255"));
    EXPECT_EQ(AlfanoHeader::make(bytes)->track, QStringLiteral("*P"));
    // Too short for the driver's field, then for the track's: the date still decodes.
    const auto noDriver = AlfanoHeader::make(bytes.first(302));
    ASSERT_TRUE(noDriver);
    EXPECT_EQ(noDriver->track, QStringLiteral("*P"));
    EXPECT_EQ(noDriver->driver, QString());
    // At 127 bytes the track's field is cut as well; the name comes out empty, not as a fragment.
    const auto noNames = AlfanoHeader::make(bytes.first(127));
    ASSERT_TRUE(noNames);
    EXPECT_EQ(noNames->track, QString());
    EXPECT_EQ(noNames->date, QStringLiteral("05/03/2255"));
}

TEST(AlfanoRecords, HeaderIsNoneWithoutMarkerOrWithImpossibleTime) {
    const QByteArray good = qbytes(fixture::alfano_header({}));
    // The unchanged header must decode first, so that each refusal below comes from the one thing
    // altered.
    ASSERT_TRUE(AlfanoHeader::make(good));
    QByteArray unmarked = good;
    unmarked[3] = 0;
    EXPECT_FALSE(AlfanoHeader::make(unmarked));
    EXPECT_FALSE(AlfanoHeader::make(good.first(12)));
    // Each value is the first one outside its range: hour 24, minute and second 60, day 0 and 32,
    // month 0 and 13.
    const struct {
        int offset;
        char value;
    } bad[] = {{7, 24}, {8, 60}, {9, 60}, {10, 0}, {10, 32}, {11, 0}, {11, 13}};
    for (const auto& b : bad) {
        QByteArray h = good;
        h[b.offset] = b.value;
        EXPECT_FALSE(AlfanoHeader::make(h)) << b.offset << " = " << int(b.value);
    }
    // An unprintable character in the track's field empties that name, but the header is still
    // returned.
    QByteArray unprintable = good;
    unprintable[108] = 0x7F;
    EXPECT_EQ(AlfanoHeader::make(unprintable)->track, QString());
}

TEST(AlfanoRecords, LapTableStopsAtTheFirstRecordThatIsNotASector) {
    // The third record starts with 0 and ends the table. The fourth is well formed but comes after
    // it, so it must not appear in the result.
    const std::vector<fixture::AlfanoSectorRecord> records = {
        {1, 2, 0x10100, 31250}, {1, 3, 0x10200, 29000}, {0, 1, 0x10300, 1}, {2, 1, 0x10400, 1}};
    EXPECT_EQ(AlfanoSector::parse(qbytes(fixture::alfano_lap_table(records))),
              (std::vector<AlfanoSector>{{1, 2, 0x10100, 31250}, {1, 3, 0x10200, 29000}}));

    // Two whole records and a partial third: the partial one is ignored.
    const fixture::Bytes two = fixture::alfano_lap_table({records[0], records[1], records[3]}, 0);
    // A record takes 82 bytes, so 82 * 2 + 81 = 245 ends one byte before the third is whole.
    const QByteArray cut = qbytes(two).first(82 * 2 + 81);
    EXPECT_EQ(AlfanoSector::parse(cut).size(), 2u);
    EXPECT_TRUE(AlfanoSector::parse(cut.first(81)).empty());
    // Memory filled with 0xFF holds no record, so the list is empty and nothing is thrown.
    EXPECT_TRUE(AlfanoSector::parse(QByteArray(256, '\xFF')).empty());
}

// ---- JSON ----

TEST(AlfanoEntryJson, RoundTripsWithAndWithoutBestLap) {
    auto e = AlfanoEntry::make(33, qbytes(fixture::alfano_entry(0x4000, 0x3000, 12, 58321)));
    ASSERT_TRUE(e);
    const QJsonObject o = e->toJson();
    EXPECT_EQ(o.value(QStringLiteral("bestLapMs")).toInteger(), 58321);
    EXPECT_EQ(o.value(QStringLiteral("lapTable")).toInteger(), 0x3000);
    // raw is written as an array of numbers, one for each byte; the fixture's last byte, at index
    // 127, has the value 127.
    const QJsonArray raw = o.value(QStringLiteral("raw")).toArray();
    ASSERT_EQ(raw.size(), 128);
    EXPECT_EQ(raw.at(127).toInteger(), 127);
    EXPECT_EQ(AlfanoEntry::fromJson(o), e);

    // Without a best lap the key is left out of the object, not written as null.
    e->bestLapMs.reset();
    // 0xFF is -1 where char is signed, and the JSON must still say 255.
    e->raw[5] = static_cast<char>(0xFF);
    const QJsonObject none = e->toJson();
    EXPECT_FALSE(none.contains(QStringLiteral("bestLapMs")));
    EXPECT_EQ(none.value(QStringLiteral("raw")).toArray().at(5).toInteger(), 255);
    EXPECT_EQ(AlfanoEntry::fromJson(none), e);

    // On reading, a null best lap means the same as a missing one.
    QJsonObject null = none;
    null.insert(QStringLiteral("bestLapMs"), QJsonValue::Null);
    EXPECT_EQ(AlfanoEntry::fromJson(null), e);
}

TEST(AlfanoEntryJson, WrongValuesDoNotRead) {
    const QJsonObject good =
        AlfanoEntry::make(1, qbytes(fixture::alfano_entry(1, 2, 3, 4)))->toJson();
    // Replaces one key of a good object and reads it back, so a refusal can only come from that
    // key.
    auto with = [&](const char* key, const QJsonValue& v) {
        QJsonObject o = good;
        o.insert(QLatin1String(key), v);
        return AlfanoEntry::fromJson(o);
    };
    // 256 and -1 lie just outside a byte, 1.5 is not whole, and a text is not an array; none of
    // them is rounded, wrapped or converted.
    EXPECT_FALSE(with("raw", QJsonArray{1, 256}));
    EXPECT_FALSE(with("raw", QJsonArray{1, -1}));
    EXPECT_FALSE(with("raw", QJsonArray{1.5}));
    EXPECT_FALSE(with("raw", QStringLiteral("0102")));
    EXPECT_FALSE(with("start", QStringLiteral("1")));
    // bestLapMs may be missing or null, but a value of the wrong type makes the whole entry
    // unreadable and is not taken as "no best lap".
    EXPECT_FALSE(with("bestLapMs", QStringLiteral("4")));
    QJsonObject missing = good;
    // The lap count, unlike the best lap, is required.
    missing.remove(QStringLiteral("laps"));
    EXPECT_FALSE(AlfanoEntry::fromJson(missing));
}

// ---- container ----

TEST(AlfanoContainer, EncodeThenDecodeGivesThePartsBack) {
    const fixture::Bytes entry = fixture::alfano_entry(0x010000, 0x2000, 3, 30000);
    const fixture::Bytes table = fixture::alfano_lap_table({{1, 1, 0x10200, 30000}});
    fixture::Bytes data = fixture::alfano_header({});
    // One byte beyond the header shows that the data part comes back whole, not cut at the
    // header's end.
    data.push_back(0x42);

    const QByteArray file = AlfanoFile::encode(qbytes(entry), qbytes(table), qbytes(data));
    // The fixture builds the same container on its own, so an error made alike in encode and
    // decode would still show.
    EXPECT_EQ(file, qbytes(fixture::alf_container(entry, table, data)));
    const AlfanoFile::Contents c = AlfanoFile::decode(file);
    EXPECT_EQ(c.entry, *AlfanoEntry::make(0, qbytes(entry)));
    // The container does not store the entry's index, so decode gives it 0.
    EXPECT_EQ(c.entry.index, 0);
    EXPECT_EQ(c.sectors, qbytes(table));
    EXPECT_EQ(c.data, qbytes(data));

    // Bytes after the data part are ignored.
    EXPECT_EQ(AlfanoFile::decode(file + "resto").data, qbytes(data));
}

TEST(AlfanoContainer, DamagedContainersAreInvalidFiles) {
    const fixture::Bytes entry = fixture::alfano_entry(0x010000, 0x2000, 3, 30000);
    const QByteArray file = qbytes(fixture::alf_container(entry, {1, 2}, {3, 4, 5}));

    const QByteArray empty = AlfanoFile::encode({}, {}, {});
    // encode does not check its parts: three empty ones give the 6 bytes of "ZVALF1" and three
    // 4-byte lengths of zero, 18 bytes in all. It is decode that refuses them, in the first case
    // below.
    EXPECT_EQ(empty, QByteArray("ZVALF1") + QByteArray(12, '\0'));

    QByteArray magic = file;
    // Index 5 is the last byte of the mark, the '1' of "ZVALF1".
    magic[5] = '2';
    QByteArray longer = file;
    // The file ends with the 4 bytes of len3 and 3 bytes of data, so size - 7 is the lowest byte
    // of len3. It goes from 3 to 4 while the data stays at 3.
    longer[file.size() - 7] = 4;  // len3 one past the end
    fixture::Bytes slot = entry;
    // The entry's first three bytes hold its start address; at 0xFFFFFF the slot is empty, so the
    // container frames correctly but has no usable entry.
    slot[0] = slot[1] = slot[2] = 0xFF;
    const fixture::Bytes shortEntry(entry.begin(), entry.end() - 1);

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty parts", empty},
        {"magic", magic},
        {"len3 past end", longer},
        {"cut", file.chopped(1)},
        {"nothing", QByteArray()},
        {"empty slot entry", qbytes(fixture::alf_container(slot, {}, {}))},
        {"127-byte entry", qbytes(fixture::alf_container(shortEntry, {}, {}))},
    };
    // Whatever the damage, the kind and the user's message are the same, so the app shows one text
    // for them all.
    for (const auto& c : cases) {
        auto e = thrown<AlfanoError>([&] { AlfanoFile::decode(c.bytes); });
        EXPECT_EQ(e.kind(), AlfanoError::Kind::invalidFile) << c.name;
        EXPECT_EQ(e.errorDescription(), QStringLiteral("Arquivo do Alfano inválido.")) << c.name;
    }
}
