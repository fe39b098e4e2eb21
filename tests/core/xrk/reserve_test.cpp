// What the XRK reader allocates for samples it does not keep. The counting pass sizes each
// channel's storage before the samples are read; records of the sizes the reader skips (1 and 3
// bytes, and 4-byte samples of the skipped format) must reserve nothing, or a file of such records
// claims sixteen bytes of memory for every byte it holds.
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

XrkWriter validSession() {
    XrkWriter w;
    for (int i = 0; i < 20; ++i) {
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

}  // namespace
