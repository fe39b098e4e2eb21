// The small values of the onboard video cards: the gauges that can be drawn over the picture
// (`OnboardStat`, stored on a board card as a list of raw texts), a set of them, the full scales
// of a session's gauges (`OnboardScale`) and the readings at one moment of a lap
// (`OnboardValues`), and the stretch of the session clock a lap covers (`LapSpan`). The analysis
// model computes them (AnalysisOnboard.cpp); the card and its overlay only read them.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace zavora {

// In the order of the gauge menu.
enum class OnboardStat { speed, rpm, brake, throttle, g, map, lap, delta };

inline constexpr OnboardStat allOnboardStats[] = {
    OnboardStat::speed, OnboardStat::rpm, OnboardStat::brake, OnboardStat::throttle,
    OnboardStat::g,     OnboardStat::map, OnboardStat::lap,   OnboardStat::delta};
// What a card shows while it stores no list of its own.
inline constexpr OnboardStat standardOnboardStats[] = {OnboardStat::speed, OnboardStat::rpm,
                                                       OnboardStat::g, OnboardStat::map,
                                                       OnboardStat::lap};

// "speed", "rpm", "brake", "throttle", "g", "map", "lap", "delta".
QString statRaw(OnboardStat stat);
// None for any other text.
std::optional<OnboardStat> statFromRaw(const QString& raw);

// A set of gauges (one bit each).
class OnboardStatSet {
public:
    OnboardStatSet() = default;
    static OnboardStatSet standard();
    // The gauges named in `raw`; texts that name none are ignored, duplicates collapse.
    static OnboardStatSet fromRaw(const QStringList& raw);

    bool contains(OnboardStat s) const { return (m_bits & bit(s)) != 0; }
    void insert(OnboardStat s) { m_bits |= bit(s); }
    void remove(OnboardStat s) { m_bits &= ~bit(s); }
    bool isEmpty() const { return m_bits == 0; }
    // The raw texts of the members, in the menu's order.
    QStringList raw() const;

    bool operator==(const OnboardStatSet&) const = default;

private:
    static unsigned bit(OnboardStat s) { return 1u << static_cast<unsigned>(s); }
    unsigned m_bits = 0;
};

// The full scales of a session's gauges: engine speed of a full RPM bar, deceleration (g) of a
// full brake bar, acceleration (g) at the rim of the acceleration circle.
struct OnboardScale {
    double rpm = 8000;
    double brake = 0.8;
    double g = 3;
    bool operator==(const OnboardScale&) const = default;
};

// The readings at one moment of a lap. An absent value: no such channel, or no value there.
struct OnboardValues {
    std::optional<double> speed;  // "gpsSpeed", km/h
    std::optional<double> rpm;    // the session's RPM channel
    std::optional<double> lon;    // "gpsLonAcc", g (positive accelerating, negative braking)
    std::optional<double> lat;    // "gpsLatAcc", g
    double lapTime = 0;           // seconds since the lap's start, within the lap's trace
    std::optional<double> delta;  // time difference to the reference lap, seconds
    qsizetype index = 0;          // the lap trace's point at this moment
    bool operator==(const OnboardValues&) const = default;
};

// A lap's stretch of the session clock, seconds, both ends included.
struct LapSpan {
    double lower = 0;
    double upper = 0;
    bool operator==(const LapSpan&) const = default;
};

}  // namespace zavora
