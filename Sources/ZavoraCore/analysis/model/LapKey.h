// The identity of one lap of the open analysis: the index of its session among the open sessions
// (`s`) and its lap number inside that session (`n`). A key says nothing about whether the lap
// exists; look-ups that take one give none for a session index out of range or a missing lap.
// Ordered (session index, then lap number) and hashable, so keys serve in sets and maps.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <compare>
#include <cstdint>

namespace zavora {

struct LapKey {
    int s = 0;
    std::int64_t n = 0;

    auto operator<=>(const LapKey&) const = default;
    bool operator==(const LapKey&) const = default;

    // "s#n", the form the value caches and the delta checks are keyed by.
    QString text() const { return QString::number(s) + u'#' + QString::number(n); }
};

inline size_t qHash(const LapKey& k, size_t seed = 0) noexcept {
    return qHashMulti(seed, k.s, static_cast<qint64>(k.n));
}

}  // namespace zavora
