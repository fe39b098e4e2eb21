// Alfano command frames, reply checks, memory records and the download container, on the bytes
// the logger uses.
#include <gtest/gtest.h>

#include <cstring>

#include "alfano/container.h"
#include "alfano/memory.h"
#include "alfano/protocol.h"
#include "fixture.h"

namespace {

using namespace nucleo::alfano;
using fixture::Bytes;

// Needs n no greater than f.size(), since nothing here checks it.
Bytes head(const Bytes& f, std::size_t n) { return Bytes(f.begin(), f.begin() + n); }

// Stops before index 257, the last byte of a 258-byte frame, because that one holds the check byte
// and is rarely zero.
bool zeros_between(const Bytes& f, std::size_t from) {
    for (std::size_t i = from; i < 257; ++i) {
        if (f[i] != 0) return false;
    }
    return true;
}

TEST(AlfanoFrame, BlockPagesAndIdentifyFrames) {
    Bytes b = frame(Command::kBlock, "", 15, 0);
    ASSERT_EQ(b.size(), 258u);
    EXPECT_EQ(head(b, 5), (Bytes{0x2B, 0x0F, 0x00, 0x00, 0x80}));
    EXPECT_TRUE(zeros_between(b, 5));
    // The check byte is the XOR of the bytes before it. The zeros add nothing, so 0x2B ^ 0x0F ^
    // 0x80 gives 0xA4.
    EXPECT_EQ(b[257], 0xA4);

    Bytes p = frame(Command::kPages, "", 0x012345, 8);
    // The address goes out low byte first in three bytes, followed by the page count in one.
    EXPECT_EQ(head(p, 5), (Bytes{0x17, 0x45, 0x23, 0x01, 0x08}));
    EXPECT_EQ(p[257], 0x17 ^ 0x45 ^ 0x23 ^ 0x01 ^ 0x08);
    // Bits that don't fit are cut: the address loses its top byte 0x7A, and the count 0x109 is
    // sent as 0x09.
    EXPECT_EQ(head(frame(Command::kPages, "", 0x7A012345, 0x109), 5),
              (Bytes{0x17, 0x45, 0x23, 0x01, 0x09}));

    Bytes id = frame(Command::kIdentify, "", 0, 0);
    EXPECT_EQ(head(id, 8), (Bytes{0x36, 0x07, 0x02, 0x00, 0x00, 0x00, 0x50, 0x09}));
    EXPECT_TRUE(zeros_between(id, 8));
    EXPECT_EQ(id[257], 0x36 ^ 0x07 ^ 0x02 ^ 0x50 ^ 0x09);
}

TEST(AlfanoFrame, OpenPadsShortPinsWithZerosAndCutsLongOnes) {
    // Padding goes on the right with the character '0', not with zero bytes, so "48" is sent as
    // "480000". A pin longer than six characters keeps its first six.
    EXPECT_EQ(head(frame(Command::kOpen, "48", 0, 0), 8),
              (Bytes{0x2D, '4', '8', '0', '0', '0', '0', 0}));
    EXPECT_EQ(head(frame(Command::kOpen, "12345678", 0, 0), 8),
              (Bytes{0x2D, '1', '2', '3', '4', '5', '6', 0}));
}

TEST(AlfanoReplies, BlockReplyLengthsAndCheckByte) {
    Bytes data(128);
    // The cast keeps the low 8 bits, so i = 37 gives 259 and stores 3.
    for (std::size_t i = 0; i < 128; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    std::uint8_t x = 0;
    for (auto c : data) x ^= c;
    // 128 data bytes without the check byte are one short of a whole reply.
    EXPECT_EQ(block_payload(data).error(), Failure::kShortReply);
    Bytes bad = data;
    bad.push_back(static_cast<std::uint8_t>(x ^ 1));
    EXPECT_EQ(block_payload(bad).error(), Failure::kBadChecksum);
    Bytes good = data;
    good.push_back(x);
    // A byte after the check byte is ignored, and the payload is still just the 128 data bytes.
    good.push_back(0x55);
    EXPECT_EQ(*block_payload(good), data);
}

TEST(AlfanoReplies, PagesFailAsAWholeOnOneBadPage) {
    Bytes reply;
    for (int p = 0; p < 3; ++p) {
        // On the wire a page is 256 bytes plus its check byte, 257 in all. Page p is filled with p
        // + 1, so index 300 of the joined payload, byte 44 of the second page, must be 2.
        Bytes page(256, static_cast<std::uint8_t>(p + 1));
        reply.insert(reply.end(), page.begin(), page.end());
        reply.push_back(0);  // XOR of 256 equal bytes is 0
    }
    auto ok = pages_payload(reply, 3);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 768u);
    EXPECT_EQ((*ok)[300], 2);
    Bytes bad = reply;
    // Index 513 is the second page's check byte. The first and third pages are still good, yet
    // none of the payload is returned.
    bad[257 + 256] = 1;
    EXPECT_EQ(pages_payload(bad, 3).error(), Failure::kBadChecksum);
    EXPECT_EQ(pages_payload(reply, 4).error(), Failure::kShortReply);
    // This count times 257 does not fit in 64 bits, and the answer must still be a short reply.
    EXPECT_EQ(pages_payload(reply, INT64_MAX).error(), Failure::kShortReply);
    // A count of zero or less asks for nothing and succeeds with an empty payload.
    EXPECT_TRUE(pages_payload({}, 0)->empty());
    EXPECT_TRUE(pages_payload({}, -5)->empty());
}

TEST(AlfanoMemory, DirectoryValidity) {
    EXPECT_FALSE(directory(Bytes(80, 0)));
    // Counts of 0 and 256 lie just outside the range whose top, 255, is accepted below. A first
    // value of 17 is refused where 18 passes.
    EXPECT_FALSE(directory(fixture::alfano_directory(0, 18, 0)));
    EXPECT_FALSE(directory(fixture::alfano_directory(256, 18, 0)));
    EXPECT_FALSE(directory(fixture::alfano_directory(3, 17, 0)));
    auto d = directory(fixture::alfano_directory(255, 18, 0x123456));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, 255);
    EXPECT_EQ(d->first, 18);
    EXPECT_EQ(d->writePointer, 0x123456);
}

TEST(AlfanoMemory, EntryEmptySlotsAndBestLap) {
    // 0xFFFFFF in either address marks an empty slot. 127 bytes are one short of an entry.
    EXPECT_FALSE(entry(fixture::alfano_entry(0xFFFFFF, 5, 1, 1)));
    EXPECT_FALSE(entry(fixture::alfano_entry(5, 0xFFFFFF, 1, 1)));
    EXPECT_FALSE(entry(Bytes(127, 0)));
    // A best lap of 0 or 0xFFFFFF means there is none. The entry itself stays valid, so callers
    // must check the field separately.
    EXPECT_FALSE(entry(fixture::alfano_entry(5, 6, 1, 0))->bestLapMs);
    EXPECT_FALSE(entry(fixture::alfano_entry(5, 6, 1, 0xFFFFFF))->bestLapMs);
    auto e = entry(fixture::alfano_entry(0x10000, 0x2000, 7, 61234));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->start, 0x10000);
    EXPECT_EQ(e->lapTable, 0x2000);
    EXPECT_EQ(e->laps, 7);
    EXPECT_EQ(e->bestLapMs, 61234);
}

TEST(AlfanoMemory, HeaderRangesDateAndTexts) {
    fixture::AlfanoHeader h;
    h.day = 5;
    h.month = 3;
    h.year = 24;
    h.hour = 9;
    h.minute = 7;
    h.second = 3;
    h.track = "*P*  Aldeia ";
    h.driver = "Ana";
    auto d = header(fixture::alfano_header(h));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->date, "05/03/2024");
    EXPECT_EQ(d->time, "09:07:03");
    EXPECT_EQ(d->track, "Aldeia");
    EXPECT_EQ(d->driver, "Ana");

    // Changes one field of the fixture's default header, so a refusal can be put down to that
    // field alone.
    auto changed = [&](auto&& f) {
        fixture::AlfanoHeader x;
        f(x);
        return header(fixture::alfano_header(x));
    };
    EXPECT_FALSE(changed([](auto& x) { x.hour = 24; }));
    EXPECT_FALSE(changed([](auto& x) { x.minute = 60; }));
    EXPECT_FALSE(changed([](auto& x) { x.day = 0; }));
    EXPECT_FALSE(changed([](auto& x) { x.day = 32; }));
    EXPECT_FALSE(changed([](auto& x) { x.month = 0; }));
    EXPECT_FALSE(changed([](auto& x) { x.month = 13; }));
    // The year byte counts from 2000, so 255 gives 2255. substr(6) skips the day, the month and
    // their slashes.
    EXPECT_EQ(changed([](auto& x) { x.year = 255; })->date.substr(6), "2255");
    // The prefix is removed when both stars are there, as in "*P*  Aldeia " above. Without the
    // second star the text is kept whole.
    EXPECT_EQ(changed([](auto& x) { x.track = "*P"; })->track, "*P");
    EXPECT_EQ(changed([](auto& x) { x.track = "\x01Pista"; })->track, "");

    Bytes b = fixture::alfano_header(h);
    // The driver's 15 bytes start at 288 and end at 303, so 302 cuts off the last one and the text
    // reads as empty. In the same way 127 cuts the track's 20 bytes from 108. The date lies before
    // both and survives.
    b.resize(302);
    EXPECT_EQ(header(b)->driver, "");
    EXPECT_EQ(header(b)->track, "Aldeia");
    b.resize(127);
    EXPECT_EQ(header(b)->track, "");
    EXPECT_EQ(header(b)->date, "05/03/2024");
}

TEST(AlfanoMemory, LapTableStopsAtTheFirstInvalidRecord) {
    // The third record has lap 0 and ends the table, so the good record behind it is not read.
    Bytes t = fixture::alfano_lap_table(
        {{1, 1, 0x100, 1000}, {1, 2, 0x200, 2000}, {0, 3, 0, 0}, {2, 1, 0x300, 3000}}, 0);
    auto s = sectors(t);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1], (Sector{1, 2, 0x200, 2000}));
    Bytes two = fixture::alfano_lap_table({{1, 1, 0x100, 1000}, {1, 2, 0x200, 2000}}, 0);
    // 81 bytes are one short of a record. Filling them with 0x80 puts the marker value in place,
    // which leaves the length as the reason to stop.
    two.resize(two.size() + 81, 0x80);
    EXPECT_EQ(sectors(two).size(), 2u);
    EXPECT_TRUE(sectors(Bytes(81, 0x80)).empty());
}

TEST(AlfanoContainer, EmptyPartsAndDamage) {
    Bytes empty = encode_file({}, {}, {});
    // Six magic bytes and three 4-byte lengths of zero make 18 bytes. Encoding accepts empty
    // parts, while decoding refuses the result because it holds no valid entry.
    EXPECT_EQ(empty, (Bytes{'Z', 'V', 'A', 'L', 'F', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(decode_file(empty).error(), Failure::kInvalidFile);

    const Bytes entry_bytes = fixture::alfano_entry(0x10000, 0x2000, 2, 0);
    const Bytes table = {1, 2, 3};
    const Bytes data = {4, 5, 6, 7};
    Bytes file = encode_file(entry_bytes, table, data);
    auto parts = decode_file(file);
    ASSERT_TRUE(parts);
    EXPECT_EQ(Bytes(parts->entry.begin(), parts->entry.end()), entry_bytes);
    EXPECT_EQ(Bytes(parts->sectors.begin(), parts->sectors.end()), table);
    EXPECT_EQ(Bytes(parts->data.begin(), parts->data.end()), data);

    Bytes extra = file;
    extra.push_back(9);
    // Bytes after the third part are tolerated, unlike a file that ends too early.
    EXPECT_TRUE(decode_file(extra));
    Bytes long3 = file;
    // The last part is 4 bytes with its 4-byte length in front, so size - 8 is the low byte of
    // that length.
    long3[long3.size() - 8] = 5;  // len3 one past the end
    EXPECT_FALSE(decode_file(long3));
    for (std::size_t i = 0; i < 6; ++i) {
        Bytes magic = file;
        magic[i] ^= 0x20;
        EXPECT_FALSE(decode_file(magic));
    }
    EXPECT_FALSE(decode_file(encode_file(Bytes(127, 0), table, data)));
    EXPECT_FALSE(decode_file(encode_file(fixture::alfano_entry(0xFFFFFF, 1, 0, 0), table, data)));
    Bytes huge = file;
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;  // len1 near 4 GiB
    EXPECT_FALSE(decode_file(huge));
    // Tries each proper prefix, so a cut inside the magic, a length or a part must be refused.
    for (std::size_t n = 0; n < file.size(); ++n) {
        EXPECT_FALSE(decode_file(std::span(file.data(), n))) << n;
    }
}

TEST(AlfanoSynced, SingleFixKeepsItsSpeedAndLosesItsExtras) {
    nucleo::telemetry::Gps g;
    g.t = 10;
    g.lat = -23;
    g.lon = -46;
    g.speed = 12;
    g.altitude = 700;
    g.satellites = 9;
    g.posAccuracy = 1;
    g.course = 0.5;
    auto out = synced({g});
    ASSERT_EQ(out.size(), 1u);
    // Times move back by 0.25 s. A lone fix has no neighbour to interpolate with and keeps its
    // speed. Satellites, accuracy and course are cleared, while altitude stays.
    EXPECT_DOUBLE_EQ(out[0].t, 9.75);
    EXPECT_EQ(out[0].speed, 12);
    EXPECT_EQ(out[0].satellites, 0);
    EXPECT_EQ(out[0].posAccuracy, 0);
    EXPECT_FALSE(out[0].course);
    EXPECT_EQ(out[0].altitude, 700);
    EXPECT_TRUE(synced({}).empty());
}

TEST(AlfanoSynced, SpeedIsReadOneHundredTwentyMillisecondsBeforeTheNewTime) {
    std::vector<nucleo::telemetry::Gps> fixes(3);
    for (int i = 0; i < 3; ++i) {
        fixes[i].t = i * 0.5;
        fixes[i].speed = 10 + i;  // 10, 11, 12
    }
    auto out = synced(fixes);
    // The fix at 1.0 s moves to 0.75 s, and its speed is read 0.12 s earlier still, at 0.63 s.
    // That lies 0.13 s into the step from 11 to 12, which gives 11.26.
    EXPECT_NEAR(out[2].speed, 11 + 0.13 / 0.5, 1e-9);  // the value at 0.63 s
    EXPECT_NEAR(out[1].speed, 10 + 0.13 / 0.5, 1e-9);  // at 0.13 s
    EXPECT_EQ(out[0].speed, 10);                       // before the series: its own
}

}  // namespace
