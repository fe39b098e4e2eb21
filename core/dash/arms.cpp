// Arms of the dash-protocol operations: read the request, run the handler, write the reply.
#include "dash/arms.h"

#include "dash/command.h"
#include "dash/dash.h"
#include "dash/discovery.h"
#include "dash/frame.h"
#include "dash/sessions.h"

namespace nucleo::dash::arms {

// The arms share one pattern: do all the reads, test r.ok() once, and only then write, so an
// unreadable request leaves no partial reply in `w`.
ffi::Status checksum(wire::R& r, wire::W& w) {
    auto data = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    w.u32(dash::checksum(data));
    return {};
}

ffi::Status encode(wire::R& r, wire::W& w) {
    // The tag is read before the payload because the reads follow the order of the fields in the
    // request.
    const std::uint8_t tag = r.u8();
    auto payload = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    w.bytes(dash::encode(tag, payload));
    return {};
}

ffi::Status next(wire::R& r, wire::W& w) {
    auto buffer = r.bytes();
    const std::int64_t max_payload = r.i64();
    if (!r.ok()) return ffi::unreadable();
    const Next n = dash::next(buffer, max_payload);
    // The kind goes first because the layout after it depends on it. `advance` follows in all four
    // kinds; a frame, for example, is kind, advance, tag, payload.
    w.u8(n.kind);
    switch (n.kind) {
        case Next::kNeedMore:
            w.i64(n.advance);
            w.i64(n.need);
            break;
        case Next::kFrame:
            w.i64(n.advance);
            w.u8(n.tag);
            w.bytes(n.payload);
            break;
        case Next::kFramingError:
            w.i64(n.advance);
            w.str(n.message);
            break;
        case Next::kBadChecksum:
            w.i64(n.advance);
            break;
    }
    return {};
}

ffi::Status list_request(wire::R&, wire::W& w) {
    w.bytes(dash::list_request());
    return {};
}

ffi::Status valid_name(wire::R& r, wire::W& w) {
    auto name = r.str();
    if (!r.ok()) return ffi::unreadable();
    // An invalid name is a normal answer of false; the error status is kept for requests that
    // cannot be read.
    w.boolean(is_valid_file_name(name));
    return {};
}

ffi::Status read_request(wire::R& r, wire::W& w) {
    auto name = r.str();
    if (!r.ok()) return ffi::unreadable();
    auto payload = read_file_request(name);
    // The leading byte says whether a payload follows. A name that yields no request gives a lone
    // 0 and still an OK status.
    w.u8(payload ? 1 : 0);
    if (payload) w.bytes(*payload);
    return {};
}

ffi::Status decode_command(wire::R& r, wire::W& w) {
    auto payload = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    auto c = dash::decode_command(payload);
    // A payload that does not decode is answered with a single 0, so the other side must test this
    // byte before reading the three fields.
    w.u8(c ? 1 : 0);
    if (c) {
        w.u32(c->op);
        w.u32(c->sub);
        w.str(c->path);
    }
    return {};
}

ffi::Status hello_version(wire::R& r, wire::W& w) {
    const std::uint8_t tag = r.u8();
    auto payload = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    w.opt_i64(dash::hello_version(tag, payload));
    return {};
}

ffi::Status sessions(wire::R& r, wire::W& w) {
    auto bytes = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    const auto list = parse_sessions(bytes);
    // The count comes first, then nine fields per session with nothing between them. The order is
    // the contract: adding or moving a field here means changing the reader as well.
    w.len(list.size());
    for (const ListedSession& s : list) {
        w.str(s.file_name);
        w.i64(s.size);
        w.str(s.date);
        w.str(s.time);
        w.i64(s.laps);
        w.opt_i64(s.best_lap_number);
        w.opt_i64(s.best_lap_ms);
        w.str(s.driver);
        w.str(s.track);
    }
    return {};
}

ffi::Status discovery(wire::R& r, wire::W& w) {
    auto datagram = r.bytes();
    if (!r.ok()) return ffi::unreadable();
    const auto reply = parse_discovery(datagram);
    // The same presence byte as in decode_command: 0 ends the reply, 1 is followed by the six
    // fields.
    w.u8(reply ? 1 : 0);
    if (reply) {
        w.str(reply->reported_ip);
        w.str(reply->name);
        w.str(reply->firmware);
        w.u32(reply->serial);
        w.str(reply->wifi_config_name);
        // Written as optional so that a reply without this identifier stays distinct from one with
        // an empty identifier.
        w.opt_str(reply->aim_identifier);
    }
    return {};
}

ffi::Status model(wire::R& r, wire::W& w) {
    auto name = r.str();
    if (!r.ok()) return ffi::unreadable();
    w.u8(dash::model(name));
    return {};
}

}  // namespace nucleo::dash::arms
