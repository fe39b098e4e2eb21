// The summary state a device card shows, derived by the downloads store from the card's link
// status and its own activity. Its raw value is its title (the two ending in an ellipsis use the
// single character "…"); a text that is none of the titles reads as no value. Not stored.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <array>
#include <optional>

namespace zavora {

class DeviceState {
public:
    enum Case { searching, connecting, connected, downloading, done, offline };

    constexpr DeviceState(Case c) : m_case(c) {}  // NOLINT: a case is a state
    constexpr operator Case() const { return m_case; }

    QString rawValue() const;
    QString title() const { return rawValue(); }
    static std::optional<DeviceState> fromRaw(const QString& text);
    // Every case, in the order above.
    static std::array<DeviceState, 6> allCases();

private:
    Case m_case;
};

inline size_t qHash(DeviceState s, size_t seed = 0) {
    return ::qHash(int(DeviceState::Case(s)), seed);
}

}  // namespace zavora
