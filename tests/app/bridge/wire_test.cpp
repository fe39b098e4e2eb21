// The application's wire writer and reader: exact layouts, the failure of short reads, counts that
// claim more than the bytes left, and the repair of ill-formed UTF-8.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "../qt_print.h"
#include "bridge/WireReader.h"
#include "bridge/WireWriter.h"

using zavora::WireReader;
using zavora::WireWriter;

namespace {

// A reader over `bytes` as an operation output: a status byte is put in front, as in a reply.
struct Output {
    // The readers borrow `data`, so an Output has to outlive each reader made from it. Reading
    // starts after the status byte, which left() does not count.
    explicit Output(const QByteArray& bytes) : data(QByteArray(1, '\0') + bytes) {}
    WireReader reader() const {
        return WireReader({reinterpret_cast<const std::uint8_t*>(data.constData()),
                           static_cast<std::size_t>(data.size())});
    }
    QByteArray data;
};

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

}  // namespace

TEST(WireWriter, EmptyTextAndEmptyListAreFourZeroBytes) {
    WireWriter w;
    // A null QString is written like an empty one: a zero length and no flag to tell them apart.
    // Three such fields give 3 × 4 = 12 bytes.
    w.str(QString());
    w.strs({});
    w.f64s({});
    EXPECT_EQ(w.bytes(), QByteArray(12, '\0'));
}

TEST(WireWriter, PrimitivesAreLittleEndianWithNothingBetween) {
    WireWriter w;
    w.u8(0xAB);
    w.boolean(true);
    w.u32(0x01020304);
    w.i64(-2);
    w.f64(1.5);
    // The length counts UTF-8 bytes, not characters: this one letter gives 2, then c3 a7.
    w.str(QStringLiteral("ç"));
    // The size is passed explicitly because the literal begins with a zero byte and would
    // otherwise be taken as empty.
    w.data(QByteArray("\x00\xFF", 2));
    EXPECT_EQ(w.bytes(), hex("ab01"
                             "04030201"
                             "feffffffffffffff"
                             "000000000000f83f"
                             "02000000c3a7"
                             "0200000000ff"));
}

TEST(WireWriter, OptionalF64ListPutsAllFlagsBeforeTheValueSlots) {
    WireWriter w;
    // The absent value still takes a zeroed slot of 8 bytes, so the list is 4 + 3 + 3 × 8 = 31
    // bytes long and slot i starts at 4 + 3 + 8i whatever the flags say.
    const std::vector<std::optional<double>> v{1.5, std::nullopt, 2.0};
    w.optF64s(v);
    EXPECT_EQ(w.bytes(), hex("03000000"
                             "010001"
                             "000000000000f83f"
                             "0000000000000000"
                             "0000000000000040"));
}

TEST(WireWriter, OptionalsWriteAFlagAndTheValueOnlyWhenPresent) {
    WireWriter w;
    // Outside a list, an absent value is the flag alone: 1 byte against 9 for a present f64. A
    // present text has its flag, then the usual length and bytes.
    w.optF64(std::nullopt);
    w.optF64(2.0);
    w.optStr(std::nullopt);
    w.optStr(QStringLiteral("a"));
    EXPECT_EQ(w.bytes(), hex("00"
                             "010000000000000040"
                             "00"
                             "010100000061"));
}

TEST(WireReader, ReadsBackWhatTheWriterWrote) {
    WireWriter w;
    w.u8(7);
    // Above the largest signed 32-bit value, so a reader that went through a signed type would
    // show it.
    w.u32(4000000000u);
    w.i64(std::numeric_limits<std::int64_t>::min());
    w.f64(-0.25);
    w.str(QStringLiteral("Interlagos – São Paulo"));
    w.data(QByteArray("\x01\x02\x03", 3));
    const std::vector<double> xs{1.0, std::numeric_limits<double>::infinity()};
    w.f64s(xs);
    w.strs({QStringLiteral("a"), QString()});
    const std::vector<std::optional<double>> opt{std::nullopt, 3.0};
    w.optF64s(opt);
    w.optStr(QStringLiteral("x"));

    Output out(w.bytes());
    // The fields carry no type or name on the wire, so they have to be read in the order they were
    // written.
    WireReader r = out.reader();
    EXPECT_EQ(r.u8(), 7);
    EXPECT_EQ(r.u32(), 4000000000u);
    EXPECT_EQ(r.i64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(r.f64(), -0.25);
    EXPECT_EQ(r.str(), QStringLiteral("Interlagos – São Paulo"));
    EXPECT_EQ(r.bytes(), QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(r.f64s(), xs);
    // The null text comes back as an empty one; Qt compares the two as equal, so the lists match.
    EXPECT_EQ(r.strs(), (QStringList{QStringLiteral("a"), QString()}));
    EXPECT_EQ(r.optF64s(), opt);
    EXPECT_EQ(r.optStr(), std::optional<QString>(QStringLiteral("x")));
    // Zero bytes left shows that each read consumed just what its write produced.
    EXPECT_EQ(r.left(), 0u);
}

TEST(WireReader, AnyNonZeroByteIsTrueAndAnyNonZeroFlagIsPresent) {
    Output out(
        hex("02"
            "02"
            "0500000000000000"));
    WireReader r = out.reader();
    EXPECT_TRUE(r.boolean());
    EXPECT_EQ(r.optI64(), std::optional<std::int64_t>(5));
}

TEST(WireReader, EachPrimitiveThrowsMalformedWhenItRunsShort) {
    struct Case {
        const char* name;
        const char* bytes;
        void (*read)(WireReader&);
    };
    // The lists fail at different depths. In the text list the first text is empty and complete,
    // and the second claims 5 bytes with none left. The f64 list claims 2 values, 16 bytes, and
    // holds 8. The optional list has both flags but none of its 16 bytes of slots.
    const Case cases[] = {
        {"u8 of nothing", "", [](WireReader& r) { r.u8(); }},
        {"u32 of three bytes", "010203", [](WireReader& r) { r.u32(); }},
        {"i64 of seven bytes", "01020304050607", [](WireReader& r) { r.i64(); }},
        {"f64 of seven bytes", "01020304050607", [](WireReader& r) { r.f64(); }},
        {"text missing a byte", "0300000061 62", [](WireReader& r) { r.str(); }},
        {"byte string missing a byte", "02000000ff", [](WireReader& r) { r.bytes(); }},
        {"optional i64 without its value", "010203", [](WireReader& r) { r.optI64(); }},
        {"optional text with a short length", "010100", [](WireReader& r) { r.optStr(); }},
        {"text list with a short second text", "020000000000000005000000",
         [](WireReader& r) { r.strs(); }},
        {"f64 list claiming a value more than is there", "02000000000000000000f03f",
         [](WireReader& r) { r.f64s(); }},
        {"optional f64 list without its value slots", "020000000101",
         [](WireReader& r) { r.optF64s(); }},
    };
    for (const Case& c : cases) {
        Output out(QByteArray::fromHex(QByteArray(c.bytes).replace(' ', "")));
        WireReader r = out.reader();
        EXPECT_THROW(c.read(r), WireReader::Malformed) << c.name;
    }
}

TEST(WireReader, HugeF64ListCountIsRefusedBeforeAnyAllocation) {
    // A count of 0xFFFFFFFF asks for 34,359,738,360 bytes of values and 8 are there. The count has
    // to be checked against the bytes left before it sizes a buffer, and the product needs more
    // than 32 bits.
    Output out(hex("ffffffff0000000000000000"));
    WireReader r = out.reader();
    EXPECT_THROW(r.f64s(), WireReader::Malformed);
}

TEST(WireReader, RecordListClaimingFourBillionFailsAfterTheRecordsThatArePresent) {
    WireWriter w;
    w.u32(4000000000u);
    w.i64(1);
    w.i64(2);
    Output out(w.bytes());
    WireReader r = out.reader();
    int read = 0;
    // list() cannot know how long a record is, so it finds the false count only by running out of
    // bytes. Reserving room for the claimed count would ask for 32 GB first.
    EXPECT_THROW(r.list([&](WireReader& rr) {
        // Counted before the read, so the record that fails is included.
        ++read;
        return rr.i64();
    }),
                 WireReader::Malformed);
    EXPECT_EQ(read, 3);  // two records, then the third runs short
}

TEST(WireReader, IllFormedUtf8IsRepairedNeverRefused) {
    struct Case {
        const char* bytes;
        QString text;
    };
    const QChar r = QChar::ReplacementCharacter;
    // A sequence that starts well and is cut short becomes one replacement character, as e2 82
    // does. Bytes that cannot belong together are replaced one by one: in ed a0 80 the second byte
    // is not allowed after ed, so all three are replaced separately.
    const Case cases[] = {
        {"fffe", QString(2, r)},
        {"e282"
         "41",
         QString(r) + QLatin1Char('A')},  // truncated 3-byte sequence
        {"eda080", QString(3, r)},        // a surrogate
        {"c0af", QString(2, r)},          // overlong
        {"f4908080", QString(4, r)},      // above U+10FFFF
        {"61"
         "f09f8f81",
         QStringLiteral("a🏁")},  // a supplementary character
        {"f09f8f", QString(r)},  // cut at the end
        {"c3a3"
         "80",
         QStringLiteral("ã") + r},  // a stray continuation byte
    };
    for (const Case& c : cases) {
        const QByteArray b = hex(c.bytes);
        WireWriter w;
        // str() takes a QString, which cannot carry broken UTF-8. data() writes the same length
        // and bytes, so the reader can take them as text.
        w.data(b);
        Output out(w.bytes());
        WireReader reader = out.reader();
        EXPECT_EQ(reader.str(), c.text) << c.bytes;
    }
}

TEST(WireReader, BytesAfterTheLastFieldAreIgnored) {
    Output out(hex("0100000002000000ffff"));
    WireReader r = out.reader();
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.u32(), 2u);
    // Ten bytes less two u32 fields; the reader reports the rest and does not refuse it.
    EXPECT_EQ(r.left(), 2u);
}
