// The channel catalog: its table through operation 55, lookups, the formulas chosen for a session,
// explanations of missing channels and the classification of session channels.
#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffi/ffi.h"
#include "wire/wire.h"

namespace {

namespace cat = nucleo::catalog;
using nucleo::math::MathChannel;

// The members stand in the order in which the bridge writes them. The reader below must take them
// in exactly that order, as the bytes carry no names.
struct WireEntry {
    std::string id, name, unit;
    std::uint8_t category;
    std::string note;
    std::optional<std::string> formula;
    double frequency;
    bool stepped, compares;
    std::optional<std::string> unavailable;
};

// Operation 55 takes no request. The reply is copied before it is freed, then read past its status
// byte. The check that no bytes are left over catches a field added on the other side but not
// here, which a plain read might miss.
std::vector<WireEntry> catalog_over_the_bridge() {
    ZvBuffer b = zv_call(55, nullptr, 0);
    std::vector<std::uint8_t> bytes(b.ptr, b.ptr + b.len);
    zv_free(b);
    nucleo::wire::R r(bytes.data(), bytes.size());
    EXPECT_EQ(r.u8(), 0);
    auto list = r.list([](nucleo::wire::R& x) {
        WireEntry e;
        e.id = x.str();
        e.name = x.str();
        e.unit = x.str();
        e.category = x.u8();
        e.note = x.str();
        e.formula = x.opt_str();
        e.frequency = x.f64();
        e.stepped = x.boolean();
        e.compares = x.boolean();
        e.unavailable = x.opt_str();
        return e;
    });
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.left(), 0u);
    return list;
}

// Compares names exactly, unlike cat::named, and returns nullptr when there is no match. The
// pointer leads into the vector, so that vector must outlive it.
const MathChannel* named_in(const std::vector<MathChannel>& v, const std::string& name) {
    for (const auto& m : v) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

TEST(Catalog, OperationListsTheThirtyTwoEntriesInOrder) {
    const auto list = catalog_over_the_bridge();
    // The order is part of what is tested, and the checks below rely on it: they pick entries by
    // index, such as 4 for phase, 15 for balance and 28 for waterRate.
    const std::vector<std::string> ids = {
        "delta",         "speedDiff", "sectorDelta", "distance",       "phase",
        "gpsLonAcc",     "brakeG",    "brakeOn",     "brakeAgression", "brakeTime",
        "speedGradient", "gpsLatAcc", "radius",      "invRadius",      "yaw",
        "balance",       "gComb",     "gripUse",     "jerkLon",        "jerkLat",
        "smooth",        "rpmSpeed",  "slip",        "gear",           "rpmAccel",
        "power",         "torque",    "powerKg",     "waterRate",      "exhaustRate",
        "exhaustWater",  "gpsPosAcc"};
    ASSERT_EQ(list.size(), 32u);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(list[i].id, ids[i]);
    const WireEntry& phase = list[4];
    EXPECT_EQ(phase.unit, "");
    EXPECT_TRUE(phase.stepped);
    EXPECT_FALSE(phase.unavailable);
    EXPECT_EQ(phase.formula,
              "MEDIAN_FILT(IF(\"GPS LonAcc\"<-0.2, -1, IF(OR(\"GPS LonAcc\">0.05, "
              "DERIV(ROLL_AVG(MEDIAN_FILT(\"RPM\", 3), 3))>0), 1, 0)), 2)");
    const WireEntry& balance = list[15];
    // An entry that can't be computed has no formula and gives its reason instead.
    EXPECT_FALSE(balance.formula);
    EXPECT_EQ(balance.unavailable,
              "Precisa do aparelho fixo no chassi; preso no volante, o giroscópio gira junto.");
    EXPECT_EQ(list[0].note,
              "Quanto esta volta está atrás (+) ou à frente (−) da referência em cada ponto. "
              "Olhe onde a linha sobe: ali você perdeu tempo.");
    EXPECT_TRUE(list[0].compares);
    EXPECT_EQ(list[28].frequency, 2);
    EXPECT_EQ(list[28].category, 5);
    EXPECT_EQ(list[8].formula, "-(IF(LT(\"GPS LonAcc\"[g], -0.2), DERIV(\"GPS LonAcc\"[g]), 0))");
    EXPECT_EQ(list[26].unit, "N·m");
}

TEST(Catalog, NamesIgnoreCaseButIdsAreExact) {
    EXPECT_EQ(cat::named("cOMBINED g")->id, "gComb");
    EXPECT_FALSE(cat::entry("GCOMB"));
    EXPECT_EQ(cat::entry("gComb")->name, "Combined G");
    EXPECT_EQ(cat::replaced("slip")->id, "slip");
    EXPECT_FALSE(cat::replaced("GPS LonAcc"));
}

TEST(Catalog, FormulasFollowTheSessionsChannels) {
    auto with = cat::formulas({"RPM", "Water Temp", "EGT 1"}, {});
    // With an RPM channel the phase formula also looks at the engine; without one, further down,
    // it shrinks to the two acceleration thresholds.
    EXPECT_NE(named_in(with, "Driving Phase")->formula.find("\"RPM\""), std::string::npos);
    EXPECT_EQ(named_in(with, "Water Temp Rate")->formula, "DERIV(ROLL_AVG(\"Water Temp\", 4))");
    EXPECT_EQ(named_in(with, "Exhaust-Water Diff")->formula, "\"EGT 1\"-\"Water Temp\"");
    auto without = cat::formulas({"Speed", "Temp Água"}, {});
    EXPECT_EQ(named_in(without, "Driving Phase")->formula,
              "MEDIAN_FILT(IF(\"GPS LonAcc\"<-0.2, -1, IF(\"GPS LonAcc\">0.05, 1, 0)), 2)");
    // The formula quotes the name the session itself uses, so "Temp Água" fills the same place as
    // "Water Temp" above.
    EXPECT_EQ(named_in(without, "Water Temp Rate")->formula, "DERIV(ROLL_AVG(\"Temp Água\", 4))");
    // No channel here fits the exhaust, so the placeholder stays in the formula as written and the
    // formula is still listed.
    EXPECT_EQ(named_in(without, "Exhaust Temp Rate")->formula, "DERIV(ROLL_AVG(\"{escape}\", 4))");
    EXPECT_EQ(named_in(without, "Driving Phase")->frequency, 10);
    EXPECT_EQ(without.size(), 18u);  // every entry with a formula
}

TEST(Catalog, UserMathChannelsReplaceFormulasOfTheSameNameAndComeLast) {
    MathChannel mine{"DISTANCE", "SESSIONTIME()", "m", 5, "g", "c"};
    MathChannel other{"Mine", "\"{água}\" * 2", "", 10, "", ""};
    auto f = cat::formulas({"h2o"}, {mine, other});
    // "DISTANCE" takes the place of the catalog's "Distance" although the case differs, so one
    // name never yields two formulas. The user's channels follow the rest in the order given, and
    // their placeholders are filled too: {água} becomes h2o.
    EXPECT_FALSE(named_in(f, "Distance"));
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[f.size() - 2].name, "DISTANCE");
    EXPECT_EQ(f.back().formula, "\"h2o\" * 2");
}

TEST(Catalog, MissingExplainsTheFirstAbsentReference) {
    EXPECT_EQ(cat::missing("waterRate", {"RPM"}), "Esta sessão não tem temperatura da água.");
    // The water is present here, so the text names the exhaust, the one reference missing.
    EXPECT_EQ(cat::missing("exhaustWater", {"Water"}),
              "Esta sessão não tem temperatura do escape.");
    EXPECT_EQ(cat::missing("gComb", {"GPS LonAcc"}), "Esta sessão não tem GPS LatAcc.");
    // Both accelerations are absent and only the first one is named.
    EXPECT_EQ(cat::missing("gComb", {}), "Esta sessão não tem GPS LatAcc.");
    // The general text is the fallback. It also serves an unknown id, and a formula whose
    // references are all present, as in the last case, where they match despite the case.
    EXPECT_EQ(cat::missing("gripUse", {}), "Esta sessão não tem dados para este canal.");
    // An entry with its own reason answers with that, whatever the session holds.
    EXPECT_EQ(cat::missing("slip", {}), "Precisa do perfil do kart, que ainda não existe no app.");
    EXPECT_EQ(cat::missing("nada", {}), "Esta sessão não tem dados para este canal.");
    EXPECT_EQ(cat::missing("delta", {}), "Esta sessão não tem dados para este canal.");
    EXPECT_EQ(cat::missing("gComb", {"gps latacc", "GPS LONACC"}),
              "Esta sessão não tem dados para este canal.");
}

TEST(Catalog, CategoryAndBasicChannels) {
    struct Case {
        const char* id;
        const char* name;
        const char* unit;
        int category;
        bool basic;
    };
    // Category 6 is what unrecognized channels get. The unit counts as well as the name: "Water"
    // is 5 in °C but 6 in °F. A "math:" id takes the category of the catalog entry of that name,
    // or 6 if there is none, and for "delta" the id decides whatever the name. None of these
    // computed channels is basic.
    const Case cases[] = {
        {"rpm", "rpm", "", 4, true},
        {"x", "GPS Speed", "km/h", 0, true},
        {"t", "Logger Temp", "°C", 6, false},
        {"w", "Water", "°C", 5, true},
        {"w", "Water", "°F", 6, false},
        {"v", "Anything", "", 6, false},
        {"math:Distance", "Distance", "m", 0, false},
        {"math:Mine", "Mine", "°C", 6, false},
        {"delta", "whatever", "", 0, false},
        {"gpsLatAcc", "GPS LatAcc", "g", 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cat::category(c.id, c.name, c.unit), c.category) << c.id << " " << c.name;
        EXPECT_EQ(cat::is_basic(c.id, c.name, c.unit), c.basic) << c.id << " " << c.name;
    }
}

}  // namespace
