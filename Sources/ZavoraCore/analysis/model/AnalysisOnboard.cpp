// AnalysisState: what the onboard video cards follow and draw. A card plays one lap of the open
// analysis, chosen among the reference lap and the selected laps, and the video linked to that
// lap's session in the library's tags; it scales its gauges to the session (a high percentile of
// the engine speed and of the accelerations inside the timed laps) and reads the gauges at the
// session time of the frame on screen. Nothing here keeps state; the cards call these on every
// change of the selection, the reference, the tags or the picture.
#include <algorithm>
#include <cmath>

#include "analysis/model/AnalysisState.h"

namespace zavora {

namespace {

const QString rawNames[] = {QStringLiteral("speed"), QStringLiteral("rpm"),
                            QStringLiteral("brake"), QStringLiteral("throttle"),
                            QStringLiteral("g"),     QStringLiteral("map"),
                            QStringLiteral("lap"),   QStringLiteral("delta")};

// The timed laps as sorted, merged [start, end) stretches, so that a sample lying in two
// overlapping laps counts once and a look-up is one bisection.
std::vector<std::pair<double, double>> stretches(const std::vector<XRKLap>& laps) {
    std::vector<std::pair<double, double>> s;
    for (const XRKLap& l : laps) {
        if (l.end > l.start) s.emplace_back(l.start, l.end);
    }
    std::sort(s.begin(), s.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& p : s) {
        if (!merged.empty() && p.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, p.second);
        else
            merged.push_back(p);
    }
    return merged;
}

bool inside(const std::vector<std::pair<double, double>>& s, double t) {
    auto it = std::upper_bound(s.begin(), s.end(), t,
                               [](double v, const std::pair<double, double>& p) {
                                   return v < p.first;
                               });
    if (it == s.begin()) return false;
    --it;
    return t >= it->first && t < it->second;
}

std::optional<double> valueAt(const XRKSession& session, const QString& id, double t) {
    const TelemetryChannel* c = session.channel(id);
    return c ? c->valueAt(t) : std::nullopt;
}

}  // namespace

QString statRaw(OnboardStat stat) { return rawNames[static_cast<int>(stat)]; }

std::optional<OnboardStat> statFromRaw(const QString& raw) {
    for (OnboardStat s : allOnboardStats) {
        if (rawNames[static_cast<int>(s)] == raw) return s;
    }
    return std::nullopt;
}

OnboardStatSet OnboardStatSet::standard() {
    OnboardStatSet set;
    for (OnboardStat s : standardOnboardStats) set.insert(s);
    return set;
}

OnboardStatSet OnboardStatSet::fromRaw(const QStringList& raw) {
    OnboardStatSet set;
    for (const QString& r : raw) {
        if (const auto s = statFromRaw(r)) set.insert(*s);
    }
    return set;
}

QStringList OnboardStatSet::raw() const {
    QStringList out;
    for (OnboardStat s : allOnboardStats) {
        if (contains(s)) out.append(statRaw(s));
    }
    return out;
}

std::optional<SessionVideo> AnalysisState::video(int s) const {
    const std::optional<QString> key = sessionID({s, 0});
    if (!key || !m_database) return std::nullopt;
    const auto it = m_database->tags().constFind(*key);
    if (it == m_database->tags().constEnd()) return std::nullopt;
    return it->video;
}

std::optional<LapKey> AnalysisState::onboardLap(std::optional<int> session) const {
    QList<LapKey> candidates;
    if (m_reference) candidates.append(*m_reference);
    candidates.append(m_selected);
    if (session) {
        for (const LapKey& k : candidates) {
            if (k.s == *session) return k;
        }
    }
    for (const LapKey& k : candidates) {
        if (validSession(k.s) && video(k.s)) return k;
    }
    return m_reference;
}

std::optional<LapSpan> AnalysisState::lapSpan(const LapKey& key) {
    const LapTrace* trace = traceRef(key);
    if (!trace || trace->time.empty() || !(trace->time.back() > 0)) return std::nullopt;
    return LapSpan{trace->lap.start, trace->lap.start + trace->time.back()};
}

const TelemetryChannel* AnalysisState::rpmChannel(int s) const {
    if (!validSession(s)) return nullptr;
    return rpmChannel(m_sessions[static_cast<std::size_t>(s)].data.session);
}

const TelemetryChannel* AnalysisState::rpmChannel(const XRKSession& session) {
    for (const TelemetryChannel& c : session.channels) {
        if (c.name.compare(QLatin1String("RPM"), Qt::CaseInsensitive) == 0) return &c;
    }
    return nullptr;
}

std::optional<double> AnalysisState::onboardTop(const TelemetryChannel* channel,
                                                const std::vector<XRKLap>& laps,
                                                double (*map)(double)) {
    if (!channel) return std::nullopt;
    const auto within = stretches(laps);
    const std::size_t n = std::min(channel->times.size(), channel->values.size());
    std::vector<double> kept;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = channel->values[i];
        if (std::isfinite(v) && inside(within, channel->times[i])) kept.push_back(map(v));
    }
    if (kept.empty()) return std::nullopt;
    const auto count = kept.size();
    const auto at = std::min(count - 1, static_cast<std::size_t>(static_cast<double>(count) * 0.995));
    std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(at), kept.end());
    return kept[at];
}

OnboardScale AnalysisState::onboardScale(int s) const {
    if (!validSession(s)) return {};
    return onboardScale(m_sessions[static_cast<std::size_t>(s)].data.session);
}

OnboardScale AnalysisState::onboardScale(const XRKSession& session) {
    const std::vector<XRKLap> laps = session.timedLaps();
    const auto same = [](double v) { return v; };
    const auto negated = [](double v) { return -v; };
    const auto absolute = [](double v) { return std::abs(v); };
    const TelemetryChannel* lon = session.channel(QStringLiteral("gpsLonAcc"));
    const TelemetryChannel* lat = session.channel(QStringLiteral("gpsLatAcc"));

    OnboardScale scale;
    if (const auto rpm = onboardTop(rpmChannel(session), laps, same))
        scale.rpm = std::max(1000.0, std::ceil(*rpm / 1000) * 1000);
    if (const auto brake = onboardTop(lon, laps, negated)) scale.brake = *brake;
    const double g = std::max(onboardTop(lat, laps, absolute).value_or(0),
                              onboardTop(lon, laps, absolute).value_or(0));
    scale.g = std::max(1.0, std::ceil(g));
    return scale;
}

std::optional<OnboardValues> AnalysisState::onboardValues(const LapKey& lap, double t) {
    if (!validSession(lap.s)) return std::nullopt;
    // The delta column first: building it may rebuild the aligner, which moves the traces.
    const bool isReference = m_reference && *m_reference == lap;
    const ValueColumn delta = isReference ? ValueColumn() : values(QStringLiteral("delta"), lap);
    const LapTrace* trace = traceRef(lap);
    if (!trace) return std::nullopt;

    const XRKSession& session = m_sessions[static_cast<std::size_t>(lap.s)].data.session;
    OnboardValues v;
    v.index = trace->indexAtTime(t - trace->lap.start);
    // The point's own moment, computed as the charts' value columns compute it (LapTrace::values),
    // so the gauges show to the digit what the charts show at the cursor.
    const double pointTime = trace->time.empty() ? t - trace->lap.start
                                                 : trace->time[std::size_t(v.index)];
    const double at = trace->lap.start + pointTime;
    v.speed = valueAt(session, QStringLiteral("gpsSpeed"), at);
    if (const TelemetryChannel* rpm = rpmChannel(session)) v.rpm = rpm->valueAt(at);
    v.lon = valueAt(session, QStringLiteral("gpsLonAcc"), at);
    v.lat = valueAt(session, QStringLiteral("gpsLatAcc"), at);
    const double last = trace->time.empty() ? 0.0 : trace->time.back();
    v.lapTime = std::isnan(pointTime) ? 0.0 : std::clamp(pointTime, 0.0, std::max(last, 0.0));
    if (v.index >= 0 && static_cast<std::size_t>(v.index) < delta.size())
        v.delta = delta[static_cast<std::size_t>(v.index)];
    return v;
}

}  // namespace zavora
