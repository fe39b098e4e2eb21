// Rules over the catalog table: lookups by id (exact) and by name (letter case ignored), the
// formulas to evaluate for a session, the computed channels, the explanation of a missing channel
// and the classification of any session channel.
#include "catalog/catalog.h"

#include <algorithm>
#include <cmath>

#include "math/context.h"
#include "math/number_text.h"
#include "math/references.h"
#include "math/unicode/unicode.h"

namespace nucleo::catalog {

namespace {

using math::unicode::lower;

// Keywords must be in lower case, because temperature() looks for them in lower-cased names.
const std::vector<std::string> kWater = {"água", "water", "h2o"};
const std::vector<std::string> kExhaust = {"escape", "exhaust", "egt"};
const char* const kNoData = "Esta sessão não tem dados para este canal.";

// The search resumes after the inserted text, never inside it. formulas() may replace "{água}" by
// itself when no water channel exists, and rescanning would then loop forever. The text searched
// for must not be empty.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
}

// The driving phase for sessions without RPM: the table's formula less its RPM-derivative
// condition, with the same braking limit, so both forms agree on what counts as braking.
std::string short_phase() {
    const std::string lim = math::number_text(kBrakeLimit);
    return "MEDIAN_FILT(IF(\"GPS LonAcc\"<" + lim + ", -1, IF(\"GPS LonAcc\">0.05, 1, 0)), 2)";
}

}  // namespace

std::optional<Entry> entry(const std::string& id) {
    for (Entry& x : all()) {
        // all() returns a fresh table that lives until the loop ends, so the match can be moved
        // out rather than copied.
        if (x.id == id) return std::move(x);
    }
    return std::nullopt;
}

std::optional<Entry> named(const std::string& name) {
    const std::string want = lower(name);
    for (Entry& x : all()) {
        if (lower(x.name) == want) return std::move(x);
    }
    return std::nullopt;
}

std::optional<Entry> replaced(const std::string& name) {
    auto x = named(name);
    // Entries with neither a formula nor a note are logged or compared elsewhere and give nothing:
    // "Distance" is found, "GPS LonAcc" is not.
    if (x && (x->formula || x->unavailable)) return x;
    return std::nullopt;
}

std::optional<std::string> temperature(const std::vector<std::string>& keywords,
                                       const std::vector<std::string>& names) {
    // Names form the outer loop, so session order decides and not keyword order. The name is
    // returned in its original spelling, ready to be put into a formula.
    for (const std::string& n : names) {
        const std::string l = lower(n);
        for (const std::string& k : keywords) {
            if (l.find(k) != std::string::npos) return n;
        }
    }
    return std::nullopt;
}

std::vector<math::MathChannel> formulas(const std::vector<std::string>& names,
                                        const std::vector<math::MathChannel>& maths) {
    // Without a matching channel the placeholder stands for itself and stays in the formula, where
    // missing() later recognises it.
    const std::string water = temperature(kWater, names).value_or("{água}");
    const std::string exhaust = temperature(kExhaust, names).value_or("{escape}");
    const bool rpm = std::any_of(names.begin(), names.end(),
                                 [](const std::string& n) { return lower(n) == "rpm"; });
    std::vector<std::string> overrides;
    // A user channel whose id equals a catalog name in lower case takes that entry's place. The
    // list is sorted because binary_search depends on it.
    for (const auto& m : maths) overrides.push_back(m.id());
    std::sort(overrides.begin(), overrides.end());

    std::vector<math::MathChannel> out;
    for (const Entry& x : all()) {
        if (!x.formula) continue;
        if (std::binary_search(overrides.begin(), overrides.end(), lower(x.name))) continue;
        const std::string formula = x.id == "phase" && !rpm ? short_phase() : *x.formula;
        out.push_back(math::MathChannel::make(x.name, formula, x.unit, x.frequency));
    }
    // User channels join before the substitution, so their formulas may use the two placeholders
    // as well.
    out.insert(out.end(), maths.begin(), maths.end());
    for (auto& m : out) {
        replace_all(m.formula, "{água}", water);
        replace_all(m.formula, "{escape}", exhaust);
    }
    return out;
}

std::vector<telemetry::Channel> channels(const telemetry::Session& session,
                                         const std::vector<math::MathChannel>& maths) {
    std::vector<std::string> names;
    names.reserve(session.channels.size());
    for (const auto& c : session.channels) names.push_back(c.name);
    auto result = math::evaluate(formulas(names, maths), session);
    std::vector<telemetry::Channel> out;
    for (auto& c : result.channels) {
        // Drops a channel with no finite value at all; none_of is also true for an empty column,
        // so that goes too.
        if (std::none_of(c.values.begin(), c.values.end(),
                         [](double v) { return std::isfinite(v); })) {
            continue;
        }
        // A result bearing the name of a formula entry takes the catalog's id, spelling and
        // stepped flag, but keeps the unit that evaluation gave it.
        if (auto x = replaced(c.name)) {
            telemetry::Channel r = telemetry::Channel::make(
                x->id, x->name, c.unit, std::move(c.times), std::move(c.values));
            r.stepped = x->stepped;
            out.push_back(std::move(r));
        } else {
            out.push_back(std::move(c));
        }
    }
    return out;
}

// Tries the most specific answer first: the entry's own note, then the first reference nobody
// supplies, then the general sentence. An entry with no formula, such as "delta", matches nothing
// in the loop and gets the general one.
std::string missing(const std::string& id, const std::vector<std::string>& names) {
    auto x = entry(id);
    if (!x) return kNoData;
    if (x->unavailable) return *x->unavailable;
    std::vector<std::string> available;
    for (const auto& n : names) available.push_back(lower(n));
    // Catalog channels computed by a formula are always there to be referred to; the GPS-derived
    // ones (no formula) must come from the session like any logged channel.
    for (const Entry& c : all()) {
        if (c.formula) available.push_back(lower(c.name));
    }
    std::sort(available.begin(), available.end());
    // The user's maths are left out, so the explanation concerns the catalog's own formula.
    for (const auto& m : formulas(names, {})) {
        if (m.name != x->name) continue;
        const auto refs = math::references(m.formula);
        if (!refs) break;
        for (const std::string& ref : *refs) {
            if (std::binary_search(available.begin(), available.end(), lower(ref))) continue;
            // For "waterRate" in a session with no water channel, the unfilled "{água}" is the
            // absent reference and is turned into readable words here.
            if (ref == "{água}") return "Esta sessão não tem temperatura da água.";
            if (ref == "{escape}") return "Esta sessão não tem temperatura do escape.";
            return "Esta sessão não tem " + ref + ".";
        }
        break;
    }
    return kNoData;
}

std::uint8_t category(const std::string& id, const std::string& name, const std::string& unit) {
    if (auto x = entry(id)) return x->category;
    // A channel with this prefix is classified by its name, so one named like a catalog entry
    // shares that entry's category.
    if (id.rfind("math:", 0) == 0) {
        auto x = named(name);
        return x ? x->category : 6;
    }
    const std::string l = lower(name);
    if (l == "rpm") return 4;
    if (l == "gps speed") return 0;
    // A Celsius channel counts as a temperature unless its name mentions the logger: "Water Temp"
    // gives 5, "Logger Temp" gives 6.
    if (unit == "°C") return l.find("logger") != std::string::npos ? 6 : 5;
    return 6;
}

bool is_basic(const std::string& id, const std::string& name, const std::string& unit) {
    if (entry(id) || id.rfind("math:", 0) == 0) return false;
    const std::string l = lower(name);
    if (l == "rpm" || l == "gps speed") return true;
    // Catalog and math channels are already excluded, so 5 can come only from the Celsius rule in
    // category().
    return category(id, name, unit) == 5;
}

}  // namespace nucleo::catalog
