// The link status kept on a device card. Stored as its title text; a text that is none of the
// four titles does not read back.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace zavora {

class ConnectionStatus {
public:
    enum Case { connected, offline, downloading, needsRestart };

    constexpr ConnectionStatus(Case c) : m_case(c) {}  // NOLINT: a case is a status
    constexpr operator Case() const { return m_case; }

    // The title, which is also what is stored.
    QString rawValue() const;
    QString title() const { return rawValue(); }
    static std::optional<ConnectionStatus> fromRaw(const QString& text);

private:
    Case m_case;
};

inline size_t qHash(ConnectionStatus s, size_t seed = 0) {
    return ::qHash(int(ConnectionStatus::Case(s)), seed);
}

}  // namespace zavora
