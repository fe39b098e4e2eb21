// AnalysisState: what the onboard video cards follow. A card plays one lap of the open analysis,
// chosen among the reference lap and the selected laps, and the video linked to that lap's
// session in the library's tags. Nothing here keeps state; the cards call these on every change
// of the selection, the reference or the tags.
#include "analysis/model/AnalysisState.h"

namespace zavora {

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

}  // namespace zavora
