// The failures of the Alfano link and of Alfano data, each with the text the user sees. `timeout`
// and `notConnected` mean the logger has gone. The core's Alfano failures (domain 3) arrive
// through `rethrowTranslated`, shared by every wrapper of an Alfano data operation.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>

#include "devices/DeviceGoneError.h"

namespace zavora {

class AlfanoError : public std::exception, public DeviceGoneError {
public:
    enum class Kind {
        shortReply,
        badChecksum,
        timeout,
        notConnected,
        bluetoothOff,
        bluetoothDenied,
        noAdapter,
        bluetoothServiceMissing,
        invalidFile,
        unknownSession,
        pinRejected,
    };

    // The core's failure domain for Alfano data.
    static constexpr std::uint32_t kDomain = 3;

    explicit AlfanoError(Kind kind);

    Kind kind() const { return m_kind; }
    QString errorDescription() const;
    bool deviceIsGone() const override;
    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const AlfanoError& other) const { return m_kind == other.m_kind; }

    // Rethrows the current exception translated: a core failure of domain 3 becomes shortReply
    // (code 1), badChecksum (code 2) or invalidFile (any other code); one of domain 1 becomes the
    // `XRKError` of its code; anything else is rethrown unchanged. Call inside a catch block.
    [[noreturn]] static void rethrowTranslated();

private:
    Kind m_kind;
    QByteArray m_what;
};

}  // namespace zavora

#include <QHashFunctions>

namespace zavora {
inline size_t qHash(const AlfanoError& e, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(e.kind()), seed);
}
}  // namespace zavora
