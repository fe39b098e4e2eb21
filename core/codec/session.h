// Wire layouts of the session model: laps, channels, GPS lists and the whole session, as they
// cross the bridge in replies (session file and Alfano parsing, GPS channels) and in the requests
// of the analysis operations. Readers leave the reader unreadable on short data, on columns whose
// lengths disagree and on a channel whose times and values differ in length; what they return
// then is empty and must not be used (test `r.ok()` after reading every field).
//
// GPS lists travel column by column (one f64 list per field) so each column is one block copy.
#pragma once

#include <optional>
#include <vector>

#include "telemetry/session.h"
#include "wire/wire.h"

namespace nucleo::codec {

// Lap, 25 bytes: i64 number, f64 start, f64 end, u8 kind.
telemetry::Lap get_lap(wire::R& r);
void put_lap(wire::W& w, const telemetry::Lap& lap);
std::vector<telemetry::Lap> get_laps(wire::R& r);
void put_laps(wire::W& w, const std::vector<telemetry::Lap>& laps);

// Channel: str id, str name, str unit, f64s times, f64s values, u8 stepped.
telemetry::Channel get_channel(wire::R& r);
void put_channel(wire::W& w, const telemetry::Channel& c);
std::vector<telemetry::Channel> get_channels(wire::R& r);
void put_channels(wire::W& w, const std::vector<telemetry::Channel>& cs);

// GPS list: u32 n, then the columns t, lat, lon, speed, altitude, satellites, posAccuracy,
// speedAccuracy (f64s, each with its own count = n) and course (opt_f64s). Satellite counts are
// whole numbers carried as f64; any other value makes the list malformed.
std::vector<telemetry::Gps> get_gps(wire::R& r);
void put_gps(wire::W& w, const std::vector<telemetry::Gps>& fixes);

// One fix, carried as a GPS list of one; an empty list reads as absent.
std::optional<telemetry::Gps> get_one_gps(wire::R& r);
void put_one_gps(wire::W& w, const telemetry::Gps& fix);

// u8 flag (non-zero: present), then a GPS list.
std::optional<std::vector<telemetry::Gps>> get_opt_gps(wire::R& r);

// Session: six str (driver, track, vehicle, championship, date, time), laps, channels, GPS list.
telemetry::Session get_session(wire::R& r);
void put_session(wire::W& w, const telemetry::Session& s);
// The same bytes from a session that is given up: each channel's samples are released as soon as
// they are written, so a long session's samples and their copy in the output are never both
// whole in memory.
void put_session(wire::W& w, telemetry::Session&& s);
// The exact number of bytes put_session writes for `s`, so a reply can be allocated once.
std::size_t session_size(const telemetry::Session& s);

}  // namespace nucleo::codec
