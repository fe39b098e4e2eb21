// The failures of talking to a logger and of fetching a session from it. Each case has the
// Portuguese text the user sees (`errorDescription()`, also `what()` in UTF-8); six cases carry a
// detail text that follows their prefix directly, `downloadStalled` carries the seconds without
// data. Thrown as an exception by the dash links, the simulated dash, the download watchdog, the
// listing timeout and the session file reader (decompression). Two errors are equal when they are
// the same case with equal values.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace zavora {

class DashError : public std::exception {
public:
    enum class Kind {
        connectionFailed,
        protocolError,
        fileNotFound,
        invalidFileName,
        decompressionFailed,
        notSupported,
        downloadStalled,
        timeout,
        connectionClosed,
        handshakeFailed,
        badChecksum,
        recording,
        recordingStateUnknown,
        localNetworkDenied,
        downloadTooLong,
        listingTimeout,
        notFound,
    };

    static DashError connectionFailed(const QString& detail);
    static DashError protocolError(const QString& detail);
    static DashError fileNotFound(const QString& detail);
    static DashError invalidFileName(const QString& name);
    static DashError decompressionFailed(const QString& message);
    static DashError notSupported(const QString& detail);
    static DashError downloadStalled(qint64 seconds);
    static DashError timeout();
    static DashError connectionClosed();
    static DashError handshakeFailed();
    static DashError badChecksum();
    static DashError recording();
    static DashError recordingStateUnknown();
    static DashError localNetworkDenied();
    static DashError downloadTooLong();
    static DashError listingTimeout();
    static DashError notFound();

    Kind kind() const { return m_kind; }
    // The carried text of the six cases that have one; empty for the others.
    const QString& detail() const { return m_detail; }
    // The carried seconds of `downloadStalled`; 0 for the others.
    qint64 seconds() const { return m_seconds; }

    QString errorDescription() const;
    // True for the failures that a new attempt may cure (the AiM client's retry loop).
    bool isRetryable() const;

    bool operator==(const DashError& other) const {
        return m_kind == other.m_kind && m_detail == other.m_detail && m_seconds == other.m_seconds;
    }

    const char* what() const noexcept override { return m_what.constData(); }

private:
    DashError(Kind kind, QString detail, qint64 seconds);

    Kind m_kind;
    QString m_detail;
    qint64 m_seconds;
    QByteArray m_what;
};

}  // namespace zavora
