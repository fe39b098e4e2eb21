// Arms of operations 80-90. Alfano failures are domain 3 with code kind + 1 and an empty message;
// a download with too few samples is the session-file failure "too few GPS fixes" (domain 1,
// code 4).
#include "alfano/arms.h"

#include "alfano/container.h"
#include "alfano/memory.h"
#include "alfano/parse.h"
#include "alfano/protocol.h"
#include "codec/session.h"

namespace nucleo::alfano::arms {

namespace {
ffi::Status alfano_failure(Failure f) {
    return ffi::failed(ffi::kDomainAlfano, static_cast<std::uint32_t>(f) + 1, "");
}
}  // namespace

ffi::Status frame(wire::R& r, wire::W& w) {
    // The four fields are read in request order: u8 kind, pin, then two i64. The single ok() check
    // after them covers all four reads, so a request that ends early returns unreadable before
    // anything is written to the reply.
    const std::uint8_t kind = r.u8();
    const std::string pin = r.str();
    const std::int64_t a = r.i64();
    const std::int64_t b = r.i64();
    if (!r.ok()) return ffi::unreadable();
    // Kinds 0, 1 and 2 pick open, identify and block; every other value picks pages. The pin and
    // both numbers go to the frame builder whatever the kind.
    Command c = kind == 0   ? Command::kOpen
                : kind == 1 ? Command::kIdentify
                : kind == 2 ? Command::kBlock
                            : Command::kPages;
    w.bytes(alfano::frame(c, pin, a, b));
    return {};
}

ffi::Status block(wire::R& r, wire::W& w) {
    auto reply = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    // The payload is taken out before the writer is touched, so a refused reply returns its
    // failure with nothing written.
    auto data = block_payload(reply);
    if (!data) return alfano_failure(data.error());
    w.bytes(*data);
    return {};
}

ffi::Status pages(wire::R& r, wire::W& w) {
    auto reply = r.bytes();
    const std::int64_t count = r.i64();
    if (!r.ok()) return ffi::unreadable();
    // The count comes from the request, not from the logger's reply, so the caller has to pass the
    // number of pages it asked for.
    auto data = pages_payload(reply, count);
    if (!data) return alfano_failure(data.error());
    w.bytes(*data);
    return {};
}

ffi::Status directory(wire::R& r, wire::W& w) {
    auto block = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    auto d = alfano::directory(block);
    // A block that holds no directory is still a successful call: the reply is the single byte 0.
    // Otherwise it is 1 followed by the three numbers.
    w.u8(d ? 1 : 0);
    if (d) {
        w.i64(d->count);
        w.i64(d->first);
        w.i64(d->writePointer);
    }
    return {};
}

ffi::Status entry(wire::R& r, wire::W& w) {
    auto block = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    auto e = alfano::entry(block);
    // As with the directory, an unused or short entry block answers 0 rather than failing, so a
    // caller can go through entry slots without handling errors.
    w.u8(e ? 1 : 0);
    if (e) {
        w.i64(e->start);
        w.i64(e->lapTable);
        w.i64(e->laps);
        // The best lap stays optional in the reply, because an entry can be valid without one.
        w.opt_i64(e->bestLapMs);
    }
    return {};
}

ffi::Status header(wire::R& r, wire::W& w) {
    auto bytes = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    auto h = alfano::header(bytes);
    // Flag 0 means the bytes do not start with a valid session header. With flag 1, track and
    // driver may still be empty strings, as the header is accepted without them.
    w.u8(h ? 1 : 0);
    if (h) {
        w.str(h->date);
        w.str(h->time);
        w.str(h->track);
        w.str(h->driver);
        w.i64(h->next);
    }
    return {};
}

ffi::Status sectors(wire::R& r, wire::W& w) {
    auto table = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    auto list = alfano::sectors(table);
    // The count goes first, then four i64 per sector. A table with no valid first record gives a
    // count of 0, not a failure.
    w.len(list.size());
    for (const auto& s : list) {
        w.i64(s.lap);
        w.i64(s.sector);
        w.i64(s.address);
        w.i64(s.ms);
    }
    return {};
}

ffi::Status encode(wire::R& r, wire::W& w) {
    auto e = r.bytes();
    auto s = r.bytes();
    auto d = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    // The parts are packed as given, in the order entry, lap table, memory. The entry is only
    // checked on the way back, when decode refuses a container whose entry does not decode.
    w.bytes(encode_file(e, s, d));
    return {};
}

ffi::Status decode(wire::R& r, wire::W& w) {
    auto file = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    auto parts = decode_file(file);
    if (!parts) return alfano_failure(parts.error());
    // The parts are views into the file's bytes, so these must stay in place until all three are
    // written.
    w.bytes(parts->entry);
    w.bytes(parts->sectors);
    w.bytes(parts->data);
    return {};
}

ffi::Status parse(wire::R& r, wire::W& w) {
    auto file = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    auto session = alfano::parse(file);
    if (!session) {
        // Only the lack of GPS fixes keeps its own code; every other parse failure is reported as
        // an invalid file.
        if (session.error() == ParseFailure::kNoGps) return ffi::failed(ffi::kDomainSession, 4, "");
        return alfano_failure(Failure::kInvalidFile);
    }
    codec::put_session(w, *session);
    return {};
}

ffi::Status synced(wire::R& r, wire::W& w) {
    auto fixes = codec::get_gps(r);
    if (!r.ok()) return ffi::unreadable();
    codec::put_gps(w, alfano::synced(fixes));
    return {};
}

}  // namespace nucleo::alfano::arms
