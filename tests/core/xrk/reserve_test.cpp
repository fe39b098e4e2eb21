// What the XRK reader allocates. The counting pass sizes each channel's storage before the samples
// are read; records of the sizes the reader skips (1 and 3 bytes, and 4-byte samples of the
// skipped format) must reserve nothing, or a file of such records claims sixteen bytes of memory
// for every byte it holds. The reply is allocated once at the size it ends up with, and the fixes
// and the channels derived from them are made in it, not beside it.
//
// The program's global allocation functions are replaced here by counting ones, so the test sees
// every byte the reader asks for while it parses. The samples themselves are decoded straight into
// the reply, whose room is read from its capacity.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fixture.h"
#include "wire/wire.h"
#include "xrk/format.h"
#include "xrk/parse.h"

namespace {
std::atomic<std::size_t> g_asked{0};
}  // namespace

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every unaligned form, so that whatever a form allocates, its matching form frees.
void* operator new(std::size_t n) {
    g_asked += n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_asked += n;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using fixture::Bytes;
using fixture::XrkWriter;

constexpr double kStartLat = -23.7, kStartLon = -46.7;

// One lap and `fixes` fixes 0.1 s and 1 m apart.
XrkWriter validSession(int fixes = 20) {
    XrkWriter w;
    for (int i = 0; i < fixes; ++i) {
        const std::int32_t ms = i * 100;
        w.gps(fixture::gps_record(ms, 100000u + static_cast<std::uint32_t>(ms),
                                  kStartLat + i / 111320.0, kStartLon, 700, 0, 10));
    }
    w.lap(1, 2000, 0x205, 2000);
    return w;
}

// Bytes asked of the allocator while `b` is parsed.
std::size_t asked_while_parsing(const Bytes& b, std::size_t& channels) {
    const std::size_t before = g_asked;
    auto s = nucleo::xrk::parse(b);
    const std::size_t asked = g_asked - before;
    EXPECT_TRUE(s);
    channels = s ? s->channels.size() : 0;
    return asked;
}

// Bytes of room the reply is given when the session of `b` is written into it.
std::size_t reply_room(const Bytes& b) {
    nucleo::wire::W w;
    EXPECT_FALSE(nucleo::xrk::put_session(b, w));
    return w.capacity();
}

// The reply of the session of `b` (after a status byte, as an operation writes it) and the bytes
// asked of the allocator while it is written.
struct Put {
    std::size_t size = 0, capacity = 0, asked = 0;
};
Put put(const Bytes& b) {
    nucleo::wire::W w;
    w.u8(0);
    const std::size_t before = g_asked;
    EXPECT_FALSE(nucleo::xrk::put_session(b, w));
    return Put{w.size(), w.capacity(), g_asked - before};
}

// Bytes a GPS record takes in the reply when its fix is accepted: its value in each of the ten
// derived channels (time and value), in eight columns and in the course (flag and value).
constexpr std::size_t kFixBytes = 10 * 16 + 8 * 8 + 9;

struct Skipped {
    const char* what;
    std::uint8_t size;
    std::uint8_t format;
};

TEST(XrkReserve, SamplesThatAreSkippedReserveNothing) {
    // 200 records of 1,000 samples each: 200,000 samples that the reader does not keep.
    const Skipped cases[] = {{"size 1", 1, 0},
                             {"size 3", 3, 0},
                             {"size 4, skipped format", 4, nucleo::xrk::kFormatSkipped}};
    std::size_t plain_channels = 0;
    const std::size_t plain = asked_while_parsing(validSession().bytes(), plain_channels);
    const std::size_t plain_room = reply_room(validSession().bytes());
    for (const Skipped& c : cases) {
        XrkWriter w = validSession();
        w.channel({5, "X", "", 0, c.format, c.size, 1000});
        const Bytes samples(1000u * c.size, 1);
        for (std::uint32_t k = 0; k < 200; ++k) w.samples(5, k * 1000, 1000, samples);
        std::size_t channels = 0;
        const std::size_t asked = asked_while_parsing(w.bytes(), channels);
        EXPECT_EQ(channels, plain_channels) << c.what;  // the channel is not in the session
        // Without reservations for the skipped samples the parse asks for what the plain file
        // asks for; reserving them would take 200,000 x 16 bytes = 3.2 MB.
        EXPECT_LT(asked, plain + 64 * 1024) << c.what << ": " << asked << " bytes";
        EXPECT_LT(reply_room(w.bytes()), plain_room + 64 * 1024) << c.what;
    }
}

TEST(XrkReserve, KeptSamplesAreReservedOnce) {
    // The control: a 2-byte channel's samples are kept, and their storage is asked for once
    // (16 bytes a sample), not grown by doubling.
    XrkWriter w = validSession();
    w.channel({5, "X", "", 0, 0, 2, 1000});
    const Bytes samples(2000, 1);
    for (std::uint32_t k = 0; k < 200; ++k) w.samples(5, k * 1000, 1000, samples);
    std::size_t plain_channels = 0;
    const std::size_t plain = asked_while_parsing(validSession().bytes(), plain_channels);
    std::size_t channels = 0;
    const std::size_t asked = asked_while_parsing(w.bytes(), channels);
    EXPECT_EQ(channels, plain_channels + 1);
    EXPECT_GE(asked, plain + 200000u * 16);
    EXPECT_LT(asked, plain + 200000u * 16 + 64 * 1024);
    const std::size_t plain_room = reply_room(validSession().bytes());
    const std::size_t room = reply_room(w.bytes());
    EXPECT_GE(room, plain_room + 200000u * 16);
    EXPECT_LT(room, plain_room + 200000u * 16 + 64 * 1024);
}

TEST(XrkReserve, TheReplyIsAllocatedAtTheSizeItEndsWith) {
    // Texts, laps, a kept channel and every fix accepted: nothing of the reply's room is unused.
    XrkWriter w = validSession(200);
    w.text("RCR", "Zé").text("TRK", "Interlagos");
    w.lap(2, 1000, 0x205, 3000);
    w.channel({5, "X", "Canal X", 3, 0, 2, 1000});
    w.channel({7, "X", "", 0, 0, 4, 10000});
    const Bytes two(2000, 1), four(400, 2);
    for (std::uint32_t k = 0; k < 20; ++k) w.samples(5, k * 1000, 1000, two);
    w.samples(7, 0, 100, four);
    const Put p = put(w.bytes());
    EXPECT_EQ(p.capacity, p.size);
}

TEST(XrkReserve, OnlyRefusedFixesAndDroppedChannelsLeaveRoomUnused) {
    // Ten GPS records refused (no 3D fix) and a channel whose samples are all zero: the room
    // planned for them is all that the reply leaves unused.
    XrkWriter w = validSession(200);
    for (int i = 0; i < 10; ++i) {
        auto g = fixture::gps_record(30000 + i * 100, 130000u + static_cast<std::uint32_t>(i * 100),
                                     kStartLat, kStartLon, 700, 0, 10);
        g.fix_type = 2;
        w.gps(g);
    }
    w.channel({6, "Z", "", 0, 0, 2, 1000});
    w.samples(6, 0, 500, Bytes(1000, 0));
    const Put p = put(w.bytes());
    const std::size_t zero_channel = (4 + 1) + (4 + 1) + 4 + 4 + 4 + 1 + 500 * 16;
    EXPECT_EQ(p.capacity - p.size, 10 * kFixBytes + zero_channel);
}

TEST(XrkReserve, WorkingMemoryDoesNotGrowWithTheTrack) {
    // Ten times the fixes: the reply grows by their bytes and nothing else is asked for them (a
    // list of fixes beside the reply, or the derived channels made apart and then copied in, would
    // ask for hundreds of bytes a fix).
    const Put small = put(validSession(200).bytes());
    const Put large = put(validSession(2000).bytes());
    EXPECT_EQ(large.size - small.size, 1800 * kFixBytes);
    EXPECT_LT(large.asked, small.asked + 1024) << small.asked << " then " << large.asked;
}

TEST(XrkReserve, SamplesOutOfTimeOrderAreSortedWithoutACopyOfThem) {
    // 100,000 samples in 200 records written latest first, beside the same records in time
    // order: putting them in order asks for their positions (four bytes a sample, and the sort's
    // own buffer), not for a copy of their times and values (sixteen bytes a sample or more).
    auto with_records = [](bool latest_first) {
        XrkWriter w = validSession();
        w.channel({5, "X", "", 0, 0, 2, 1000});
        const Bytes samples(1000, 1);
        for (std::uint32_t k = 0; k < 200; ++k) {
            w.samples(5, (latest_first ? 199 - k : k) * 1000, 500, samples);
        }
        return w;
    };
    const Put sorted = put(with_records(false).bytes());
    const Put unsorted = put(with_records(true).bytes());
    EXPECT_EQ(unsorted.size, sorted.size);
    EXPECT_LT(unsorted.asked, sorted.asked + 100000u * 10)
        << sorted.asked << " then " << unsorted.asked;
}

}  // namespace
