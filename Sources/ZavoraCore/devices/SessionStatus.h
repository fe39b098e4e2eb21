// Whether a listed session is new or already in the library. Stored as its title; a text that
// matches no case reads as no value.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace zavora {

class SessionStatus {
public:
    // `new` is a C++ keyword, hence the trailing underscore of the first case.
    enum Case { new_, downloaded };

    constexpr SessionStatus(Case c) : m_case(c) {}  // NOLINT: a case is a status
    constexpr operator Case() const { return m_case; }

    QString rawValue() const;
    QString title() const { return rawValue(); }
    static std::optional<SessionStatus> fromRaw(const QString& text);

private:
    Case m_case;
};

inline size_t qHash(SessionStatus s, size_t seed = 0) {
    return ::qHash(int(SessionStatus::Case(s)), seed);
}

}  // namespace zavora
