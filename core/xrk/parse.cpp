// The XRK reader. Offsets are size_t from the start of the file and every length read from the
// file is added in 64-bit arithmetic and compared with the bytes left before it is used.
#include "xrk/parse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "codec/session.h"
#include "telemetry/geo.h"
#include "telemetry/gps_channels.h"
#include "util/utf8.h"
#include "xrk/format.h"

namespace nucleo::xrk {

namespace {

using telemetry::Gps;
using Bytes = std::span<const std::uint8_t>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::uint16_t u16_at(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t u32_at(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
std::int32_t i32_at(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A text field: at most `limit` bytes, cut at the first zero, UTF-8 when valid and Latin-1
// otherwise, white space trimmed.
std::string text_field(const std::uint8_t* p, std::size_t avail, std::size_t limit) {
    std::size_t n = std::min(avail, limit);
    const void* zero = std::memchr(p, 0, n);
    if (zero) n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p);
    std::string s;
    if (util::is_valid_utf8(p, n)) {
        s.assign(reinterpret_cast<const char*>(p), n);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned c = p[i];
            if (c < 0x80) {
                s.push_back(static_cast<char>(c));
            } else {
                s.push_back(static_cast<char>(0xC0 | (c >> 6)));
                s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
    }
    std::size_t a = 0, b = s.size();
    while (a < b && is_space(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && is_space(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// The tag's name: its leading non-zero bytes, empty if one has the high bit set, blanks and tabs
// trimmed.
std::string tag_name(const std::uint8_t* tag) {
    std::string s;
    for (int i = 0; i < 4 && tag[i] != 0; ++i) {
        if (tag[i] & 0x80) return {};
        s.push_back(static_cast<char>(tag[i]));
    }
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

double half_to_double(std::uint16_t h) {
    const int sign = (h >> 15) & 1;
    const int exp = (h >> 10) & 0x1F;
    const int frac = h & 0x3FF;
    double v;
    if (exp == 0)
        v = std::ldexp(frac, -24);
    else if (exp == 31)
        v = frac ? kNaN : std::numeric_limits<double>::infinity();
    else
        v = std::ldexp(frac + 1024, exp - 25);
    return sign ? -v : v;
}

struct Def {
    std::uint16_t index = 0;
    std::uint8_t unit = 0;
    std::uint8_t format = 0;
    std::string short_name;
    std::string long_name;
    double interval = 0;  // seconds
    std::uint8_t size = 0;
};

// Whether the samples of a channel so defined are kept: 2-byte samples, and 4-byte samples of any
// format but the skipped one.
bool is_stored(const Def& d) { return d.size == 2 || (d.size == 4 && d.format != kFormatSkipped); }

struct RawLap {
    std::uint16_t number;
    std::uint32_t duration;
    std::uint32_t kind;
    std::uint32_t end;
};

// One channel's samples in file order, and what the end of the read needs to know about them,
// kept as they arrive so that no second pass over hundreds of megabytes is needed: whether any
// value is finite and not zero, and whether the times never go back. The samples are written
// straight into the reply, each channel's times and values where they stand in it when every
// channel is kept (unaligned, hence byte pointers).
struct Store {
    std::uint8_t* times = nullptr;
    std::uint8_t* values = nullptr;
    std::size_t n = 0;
    bool any = false;
    bool sorted = true;
    double last = -std::numeric_limits<double>::infinity();
};

// A logged channel's id, display name and unit.
struct Named {
    std::size_t at;  // its definition
    std::string id, name, unit;
};

class Reader {
public:
    explicit Reader(Bytes b) : b_(b.data()), n_(b.size()) {}

    // A first pass reads the texts, laps and definitions and counts each channel's samples and
    // the GPS records, so that the reply is allocated once, at the size it takes when every
    // channel is kept and every fix accepted, and the second pass writes each sample where it
    // stands in it: a long session's samples are hundreds of megabytes, and growing or moving
    // them would copy and touch them twice over. Fails early when the file has no laps or too
    // few GPS records, before anything large is allocated.
    std::optional<Failure> count();
    // Allocates the reply in `w` and places every counted sample and fix in it.
    void place(wire::W& w);
    std::optional<Failure> scan();
    // Writes the rest of the session around the samples and fixes already in place, moving them
    // down where the reply ends up shorter than planned; nothing on a failure.
    std::optional<Failure> finish(wire::W& w);

private:
    // Checks the tagged record at p inside [.., end); gives its payload length or nothing.
    std::optional<std::size_t> tagged_at(std::size_t p, std::size_t end) const;
    bool sample_at(std::size_t& p);
    void handle(std::size_t p, std::size_t len);
    void definition(const std::uint8_t* pl, std::size_t len);
    void lap(const std::uint8_t* pl);
    void fix(const std::uint8_t* pl);
    // The channels of the definitions in the order of their indices, those that `keep` picks,
    // named: an id already taken by an earlier one gets "#" and the index.
    template <class Keep>
    std::vector<Named> named(Keep keep) const;
    // The GPS list's place in the reply for `fixes` fixes, at `at`.
    telemetry::Track track_at(std::uint8_t* at, std::size_t fixes) const;

    const std::uint8_t* b_;
    std::size_t n_;
    telemetry::Session s_;
    std::vector<int> slot_;  // channel index -> position in defs_, or -1; as long as the largest
    std::vector<Def> defs_;
    std::vector<Store> stores_;
    std::vector<RawLap> laps_;
    std::optional<std::uint32_t> prev_stamp_;
    bool counting_ = false;
    std::vector<std::uint64_t> counts_;  // per store, from the counting pass
    std::vector<std::size_t> at_;        // per store, its times' offset in the planned reply
    std::size_t fixes_seen_ = 0;         // GPS records, from the counting pass
    std::size_t gps_at_ = 0;             // the GPS list's offset in the planned reply
    std::size_t base_ = 0;               // where the session starts in the reply
    std::uint8_t* start_ = nullptr;      // the same, while the samples are read
    // The accepted fixes, written into the GPS list's columns where the plan puts them (room for
    // every GPS record); the last one, which the next is checked against.
    telemetry::Track planned_;
    std::size_t fixes_ = 0;
    Gps last_fix_;
};

std::optional<std::size_t> Reader::tagged_at(std::size_t p, std::size_t end) const {
    if (end - p < kFraming) return std::nullopt;
    const std::uint8_t* r = b_ + p;
    if (r[0] != '<' || r[1] != 'h' || r[11] != '>') return std::nullopt;
    const std::uint64_t len = u32_at(r + 6);
    if (kFraming + len > static_cast<std::uint64_t>(end - p)) return std::nullopt;
    const std::uint8_t* t = r + kPayloadAt + len;
    if (t[0] != '<' || std::memcmp(t + 1, r + 2, 4) != 0 || t[7] != '>') return std::nullopt;
    return static_cast<std::size_t>(len);
}

bool Reader::sample_at(std::size_t& p) {
    const bool many = b_[p + 1] == 'M';
    const std::size_t first = p + (many ? kSampleAtM : kSampleAtS);
    if (first >= n_) return false;
    const std::uint32_t time_ms = u32_at(b_ + p + 2);
    const std::uint16_t index = u16_at(b_ + p + 6);
    const int at = index < slot_.size() ? slot_[index] : -1;
    if (at < 0) return false;
    const Def& d = defs_[static_cast<std::size_t>(at)];
    const std::uint64_t count = many ? u16_at(b_ + p + 8) : 1;
    if (d.size == 0 || count == 0) return false;
    const std::uint64_t close = first + count * d.size;
    if (close >= n_ || b_[close] != ')') return false;
    p = static_cast<std::size_t>(close) + 1;

    // Records of a size or format the reader skips are stepped over: they neither count nor
    // reserve storage.
    if (!is_stored(d)) return true;
    if (counting_) {
        counts_[static_cast<std::size_t>(at)] += count;
        return true;
    }
    const bool milli = is_milli_format(d.format);
    Store& st = stores_[static_cast<std::size_t>(at)];
    const std::size_t room =
        static_cast<std::size_t>(at) < counts_.size() ? counts_[static_cast<std::size_t>(at)] : 0;
    if (st.n + count > room) return false;
    const double t0 = time_ms / 1000.0;
    const std::uint8_t* q = b_ + first;
    // One loop per sample kind, each appending (time, value); an infinite value (only a half
    // float can be one) is stored as not-a-number.
    bool any = st.any, sorted = st.sorted;
    double last = st.last;
    auto decode = [&](auto value_at) {
        for (std::uint64_t j = 0; j < count; ++j, q += d.size) {
            double v = value_at(q);
            if (std::isinf(v)) v = kNaN;
            const double t = t0 + static_cast<double>(j) * d.interval;
            any = any || (v != 0 && std::isfinite(v));
            sorted = sorted && !(t < last);
            last = t;
            std::memcpy(st.times + 8 * st.n, &t, 8);
            std::memcpy(st.values + 8 * st.n, &v, 8);
            ++st.n;
        }
    };
    if (d.size == 4 && milli) {
        decode([](const std::uint8_t* p) {
            const std::int32_t raw = i32_at(p);
            return raw == kMissingMilli ? kNaN : raw / 1000.0;
        });
    } else if (d.size == 4) {
        decode([](const std::uint8_t* p) { return static_cast<double>(i32_at(p)); });
    } else if (d.format == kFormatHalf) {
        decode([](const std::uint8_t* p) { return half_to_double(u16_at(p)); });
    } else {
        decode([](const std::uint8_t* p) {
            return static_cast<double>(static_cast<std::int16_t>(u16_at(p)));
        });
    }
    st.any = any;
    st.sorted = sorted;
    st.last = last;
    return true;
}

void Reader::definition(const std::uint8_t* pl, std::size_t len) {
    Def d;
    d.index = u16_at(pl + chs::kIndex);
    d.unit = pl[chs::kUnit] & 0x7F;
    d.format = pl[chs::kFormat];
    d.short_name = text_field(pl + chs::kShort, len - chs::kShort, 8);
    d.long_name = text_field(pl + chs::kLong, len - chs::kLong, 24);
    d.interval = u32_at(pl + chs::kInterval) / 1e6;
    d.size = pl[chs::kSize];
    if (d.index >= slot_.size()) slot_.resize(std::size_t{d.index} + 1, -1);
    int& at = slot_[d.index];
    if (at < 0) {
        at = static_cast<int>(defs_.size());
        defs_.push_back(std::move(d));
        if (counting_) {
            counts_.push_back(0);
        } else {
            Store& st = stores_.emplace_back();
            const std::size_t i = stores_.size() - 1;
            if (i < at_.size()) {
                st.times = start_ + at_[i];
                st.values = st.times + 8 * counts_[i] + 4;
            }
        }
    } else {
        defs_[static_cast<std::size_t>(at)] = std::move(d);
    }
}

void Reader::lap(const std::uint8_t* pl) {
    if (pl[lap::kZero] != 0) return;
    laps_.push_back(RawLap{u16_at(pl + lap::kNumber), u32_at(pl + lap::kDuration),
                           u32_at(pl + lap::kKind), u32_at(pl + lap::kEnd)});
}

void Reader::fix(const std::uint8_t* pl) {
    const std::int32_t time_ms = i32_at(pl + gps::kTime);
    const std::uint32_t stamp = u32_at(pl + gps::kStamp);
    const double pos_acc = u32_at(pl + gps::kPosAcc) / 100.0;
    const double spd_acc = u32_at(pl + gps::kSpdAcc) / 100.0;
    const double vx = i32_at(pl + gps::kVel), vy = i32_at(pl + gps::kVel + 4),
                 vz = i32_at(pl + gps::kVel + 8);
    const double speed = std::sqrt(vx * vx + vy * vy + vz * vz) / 100.0;
    const int sats = pl[gps::kSats];
    if (pl[gps::kFixType] != 3 || pos_acc > 20 || spd_acc > 3 || speed > 100 || time_ms < 0 ||
        sats < 5) {
        return;
    }
    const auto where =
        telemetry::coordinate(i32_at(pl + gps::kPos) / 100.0, i32_at(pl + gps::kPos + 4) / 100.0,
                              i32_at(pl + gps::kPos + 8) / 100.0);
    if (!where) return;
    Gps g;
    g.t = time_ms / 1000.0;
    g.lat = where->lat;
    g.lon = where->lon;
    g.altitude = where->altitude;
    g.speed = speed;
    g.satellites = sats;
    g.posAccuracy = pos_acc;
    g.speedAccuracy = spd_acc;
    const double la = g.lat * std::numbers::pi / 180.0, lo = g.lon * std::numbers::pi / 180.0;
    const double east = -vx * std::sin(lo) + vy * std::cos(lo);
    const double north =
        -(vx * std::cos(lo) + vy * std::sin(lo)) * std::sin(la) + vz * std::cos(la);
    g.course = std::atan2(east, north);

    // Continuity: time going backwards, or a session clock that disagrees with the receiver's by
    // 60 ms or more over a short step, starts the track again from this fix.
    if (fixes_ > 0 && prev_stamp_) {
        const double dt = g.t - last_fix_.t;
        const double stamp_dt =
            (static_cast<double>(stamp) - static_cast<double>(*prev_stamp_)) / 1000.0;
        if (!(dt > 0) || (dt <= 0.5 && std::fabs(stamp_dt - dt) >= 0.06)) fixes_ = 0;
    }
    prev_stamp_ = stamp;
    // Jump filter: a fix further from the last than both could have travelled (plus 3 m, at least
    // 8 m) in a short step is dropped.
    if (fixes_ > 0) {
        const double dt = g.t - last_fix_.t;
        if (dt <= 0.5) {
            const double d = telemetry::distance(last_fix_, g);
            const double limit = std::max(dt * (last_fix_.speed + g.speed) + 3.0, 8.0);
            if (d > limit) return;
        }
    }
    // There is room for every GPS record the first pass counted.
    const std::size_t i = fixes_++;
    planned_.t.set(i, g.t);
    planned_.lat.set(i, g.lat);
    planned_.lon.set(i, g.lon);
    planned_.speed.set(i, g.speed);
    planned_.altitude.set(i, g.altitude);
    planned_.satellites.set(i, static_cast<double>(g.satellites));
    planned_.pos_accuracy.set(i, g.posAccuracy);
    planned_.speed_accuracy.set(i, g.speedAccuracy);
    planned_.course.set(i, *g.course);
    planned_.has_course[i] = 1;
    last_fix_ = g;
}

void Reader::handle(std::size_t p, std::size_t len) {
    const std::string name = tag_name(b_ + p + 2);
    if (name.size() != 3) return;
    const std::uint8_t* pl = b_ + p + kPayloadAt;
    if (name == "CHS" && len >= chs::kMinPayload) {
        definition(pl, len);
    } else if (!counting_) {
        if (name == "GPS" && len >= gps::kMinPayload) fix(pl);
    } else if (name == "GPS" && len >= gps::kMinPayload) {
        ++fixes_seen_;
    } else if (name == "LAP" && len >= lap::kMinPayload) {
        lap(pl);
    } else if (name == "RCR") {
        s_.driver = text_field(pl, len, 64);
    } else if (name == "TRK") {
        s_.track = text_field(pl, len, 32);
    } else if (name == "VEH") {
        s_.vehicle = text_field(pl, len, 64);
    } else if (name == "CMP") {
        s_.championship = text_field(pl, len, 64);
    } else if (name == "TMD") {
        s_.date = text_field(pl, len, 16);
    } else if (name == "TMT") {
        s_.time = text_field(pl, len, 16);
    }
}

template <class Keep>
std::vector<Named> Reader::named(Keep keep) const {
    std::vector<std::size_t> order(defs_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t x, std::size_t y) { return defs_[x].index < defs_[y].index; });
    std::vector<Named> out;
    for (std::size_t at : order) {
        if (!keep(at)) continue;
        const Def& d = defs_[at];
        std::string id = d.short_name;
        for (const auto& k : out) {
            if (k.id == id) {
                id = d.short_name + "#" + std::to_string(d.index);
                break;
            }
        }
        std::string name = d.long_name.empty() ? d.short_name : d.long_name;
        std::string unit_text = (d.size == 4 && is_milli_format(d.format))
                                    ? std::string("s")
                                    : std::string(xrk::unit(d.unit));
        out.push_back(Named{at, std::move(id), std::move(name), std::move(unit_text)});
    }
    return out;
}

// Bytes of a channel's texts, counts and stepped byte around its samples.
std::size_t head_size(std::string_view id, std::string_view name, std::string_view unit) {
    return 4 + id.size() + 4 + name.size() + 4 + unit.size() + 4 + 4 + 1;
}

// Bytes of a GPS list of n fixes: the count, eight columns, the course's flags and values.
std::size_t gps_size(std::size_t n) { return 4 + 8 * (4 + 8 * n) + 4 + 9 * n; }

// Samples out of time order put in order where they stand, equal times keeping file order: the
// order is found on four-byte positions (the counts of the reply are u32) and then applied by
// following its cycles, so the only copy made is the positions.
void sort_by_time(std::uint8_t* times, std::uint8_t* values, std::size_t n) {
    const telemetry::Doubles t(times), v(values);
    std::vector<std::uint32_t> from(n);
    for (std::size_t i = 0; i < n; ++i) from[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(from.begin(), from.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return t[x] < t[y]; });
    // Place i takes the sample at from[i]; a place done points at itself.
    for (std::size_t i = 0; i < n; ++i) {
        if (from[i] == i) continue;
        const double ti = t[i], vi = v[i];
        std::size_t j = i;
        while (from[j] != i) {
            const std::size_t k = from[j];
            t.set(j, t[k]);
            v.set(j, v[k]);
            from[j] = static_cast<std::uint32_t>(j);
            j = k;
        }
        t.set(j, ti);
        v.set(j, vi);
        from[j] = static_cast<std::uint32_t>(j);
    }
}

telemetry::Track Reader::track_at(std::uint8_t* at, std::size_t fixes) const {
    telemetry::Track t;
    t.n = fixes;
    std::uint8_t* col = at + 4 + 4;  // past the list's count and the first column's
    for (telemetry::Doubles* d : {&t.t, &t.lat, &t.lon, &t.speed, &t.altitude, &t.satellites,
                                  &t.pos_accuracy, &t.speed_accuracy}) {
        *d = telemetry::Doubles(col);
        col += 8 * fixes + 4;
    }
    t.has_course = col;
    t.course = telemetry::Doubles(col + fixes);
    return t;
}

std::optional<Failure> Reader::count() {
    counting_ = true;
    auto f = scan();
    counting_ = false;
    if (f) return f;
    if (laps_.empty()) return Failure::kNoLaps;
    if (fixes_seen_ < kMinFixes) return Failure::kNoGps;
    // The plan: every channel with samples kept, in the order of the indices, under the names the
    // definitions give them now (the last definition of an index is its definition); no channel
    // dropped and no fix refused can make anything longer, so everything only ever moves down
    // from where it is planned.
    at_.assign(defs_.size(), 0);
    std::size_t off = 4 + 25 * laps_.size() + 4;
    for (const std::string* t :
         {&s_.driver, &s_.track, &s_.vehicle, &s_.championship, &s_.date, &s_.time}) {
        off += 4 + t->size();
    }
    for (const auto& d : telemetry::kDerived) {
        off += head_size(d.id, d.name, d.unit) + 16 * fixes_seen_;
    }
    for (const Named& k : named([&](std::size_t at) { return counts_[at] > 0; })) {
        off += head_size(k.id, k.name, k.unit) - 4 - 4 - 1;
        at_[k.at] = off + 4;
        off += 4 + 16 * counts_[k.at] + 4 + 1;
    }
    gps_at_ = off;
    defs_.clear();
    slot_.clear();
    return std::nullopt;
}

void Reader::place(wire::W& w) {
    base_ = w.size();
    w.reserve(base_ + gps_at_ + gps_size(fixes_seen_));
    start_ = w.data_at(base_);
    planned_ = track_at(start_ + gps_at_, fixes_seen_);
}

std::optional<Failure> Reader::scan() {
    std::size_t p = 0;
    while (p < n_ - 1) {
        const std::uint8_t a = b_[p], c = b_[p + 1];
        if (a == '(' && (c == 'S' || c == 'M')) {
            if (!sample_at(p)) return Failure::kDamaged;
        } else if (a == '<' && c == 'h') {
            const auto len = tagged_at(p, n_);
            if (!len) return Failure::kDamaged;
            if (tag_name(b_ + p + 2) == "CNF") {
                // The records inside a "CNF" are handled as if they stood at top level; an inner
                // "CNF" is ignored.
                const std::size_t end = p + kPayloadAt + *len;
                std::size_t q = p + kPayloadAt;
                while (q < end) {
                    const auto inner = tagged_at(q, end);
                    if (!inner) return Failure::kDamaged;
                    if (tag_name(b_ + q + 2) != "CNF") handle(q, *inner);
                    q += kFraming + *inner;
                }
            } else {
                handle(p, *len);
            }
            p += kFraming + *len;
        } else {
            return Failure::kDamaged;
        }
    }
    return std::nullopt;
}

std::optional<Failure> Reader::finish(wire::W& w) {
    if (fixes_ < kMinFixes) return Failure::kNoGps;
    std::stable_sort(laps_.begin(), laps_.end(),
                     [](const RawLap& x, const RawLap& y) { return x.number < y.number; });
    for (std::size_t i = 0; i < laps_.size(); ++i) {
        const RawLap& r = laps_[i];
        telemetry::Lap l;
        l.number = r.number;
        l.start = static_cast<double>(std::int64_t{r.end} - std::int64_t{r.duration}) / 1000.0;
        l.end = r.end / 1000.0;
        if (i == 0 || r.kind == lap::kOutWord)
            l.kind = telemetry::LapKind::out;
        else if (r.kind == lap::kInWord)
            l.kind = telemetry::LapKind::in;
        else
            l.kind = telemetry::LapKind::timed;
        s_.laps.push_back(l);
    }
    // The logged channels kept: those with a value that is finite and not zero.
    const std::vector<Named> kept =
        named([&](std::size_t at) { return stores_[at].n > 0 && stores_[at].any; });

    // Written front to back: every byte lands at or before its place in the plan, so nothing
    // still to be moved is overwritten.
    w.resize(base_);
    for (const std::string* t :
         {&s_.driver, &s_.track, &s_.vehicle, &s_.championship, &s_.date, &s_.time}) {
        w.str(*t);
    }
    codec::put_laps(w, s_.laps);
    w.len(telemetry::kDerived.size() + kept.size());
    // The derived channels, computed from the fixes straight into their place (inside the room
    // planned for them, in front of everything else that was placed).
    const std::size_t n = fixes_;
    telemetry::Track track = planned_;
    track.n = n;
    std::array<telemetry::Doubles, telemetry::kDerived.size()> values;
    for (std::size_t c = 0; c < values.size(); ++c) {
        const auto& d = telemetry::kDerived[c];
        w.str(d.id);
        w.str(d.name);
        w.str(d.unit);
        w.len(n);
        w.put(track.t.data(), 8 * n);
        w.len(n);
        values[c] = telemetry::Doubles(w.data_at(w.size()));
        w.resize(w.size() + 8 * n);
        w.u8(0);
    }
    telemetry::derive(track, values);

    auto move_down = [&](const std::uint8_t* from, std::size_t bytes) {
        std::uint8_t* to = w.data_at(w.size());
        if (to != from) std::memmove(to, from, bytes);
        w.resize(w.size() + bytes);
        return to;
    };
    for (const auto& k : kept) {
        const Store& st = stores_[k.at];
        w.str(k.id);
        w.str(k.name);
        w.str(k.unit);
        w.len(st.n);
        std::uint8_t* times = move_down(st.times, 8 * st.n);
        w.len(st.n);
        std::uint8_t* values_at = move_down(st.values, 8 * st.n);
        if (!st.sorted) sort_by_time(times, values_at, st.n);
        w.u8(0);
    }
    // The GPS list, its columns moved down to the number of fixes kept.
    w.len(n);
    for (const telemetry::Doubles* col :
         {&track.t, &track.lat, &track.lon, &track.speed, &track.altitude, &track.satellites,
          &track.pos_accuracy, &track.speed_accuracy}) {
        w.len(n);
        move_down(col->data(), 8 * n);
    }
    w.len(n);
    move_down(track.has_course, n);
    move_down(track.course.data(), 8 * n);
    return std::nullopt;
}

}  // namespace

std::string_view unit(std::uint8_t code) {
    switch (code & 0x7F) {
        case 3:
            return "g";
        case 4:
            return "°";
        case 5:
            return "°/s";
        case 15:
            return "rpm";
        case 16:
            return "km/h";
        case 17:
            return "°C";
        case 21:
            return "mV";
        case 30:
            return "λ";
        default:
            return "";
    }
}

util::Result<telemetry::Session, Failure> parse(std::span<const std::uint8_t> bytes) {
    wire::W w;
    if (auto f = put_session(bytes, w)) return util::err(*f);
    wire::R r(w.data(), w.size());
    auto s = codec::get_session(r);
    if (!r.ok()) return util::err(Failure::kDamaged);
    return s;
}

std::optional<Failure> put_session(std::span<const std::uint8_t> bytes, wire::W& w) {
    if (bytes.size() <= kFraming || bytes[0] != '<' || bytes[1] != 'h') return Failure::kNotXrk;
    const std::size_t base = w.size();
    Reader reader(bytes);
    std::optional<Failure> f = reader.count();
    if (!f) {
        reader.place(w);
        f = reader.scan();
    }
    if (!f) f = reader.finish(w);
    if (f) w.resize(base);
    return f;
}

}  // namespace nucleo::xrk
