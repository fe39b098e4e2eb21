// The failure of reading a session file, from an XRK file or an Alfano download, with the text the
// screens show. The core reports it as failure domain 1 with code 1 to 4; any other code of that
// domain is taken as a damaged file.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>

namespace zavora {

class XRKError : public std::exception {
public:
    enum class Kind { notXRK, damaged, noLaps, noGPS };

    // The core's failure domain for session files.
    static constexpr std::uint32_t kDomain = 1;

    explicit XRKError(Kind kind);
    // The case of a domain-1 failure code.
    static XRKError fromCode(std::uint32_t code);

    Kind kind() const { return m_kind; }
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const XRKError& other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
    QByteArray m_what;
};

}  // namespace zavora
