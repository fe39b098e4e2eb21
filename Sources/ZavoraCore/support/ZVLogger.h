// Diagnostic output of the application side, on Qt's logging categories under "com.zavora."
// (so rules such as "com.zavora.protocol.debug=false" filter them). `ZVLogger` wraps one category;
// `Log` holds the four shared loggers, each created on first use, once per process, safely from
// any thread. Messages are emitted as one text argument, never redacted.
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <memory>

namespace zavora {

class ZVLogger {
public:
    // `category` is the last part of the name, e.g. "net" for "com.zavora.net".
    explicit ZVLogger(const QString& category);
    ZVLogger(const ZVLogger&) = delete;
    ZVLogger& operator=(const ZVLogger&) = delete;

    void debug(const QString& message) const;
    void info(const QString& message) const;
    void warning(const QString& message) const;
    void error(const QString& message) const;

    const QLoggingCategory& category() const { return *m_category; }

private:
    QByteArray m_name;  // QLoggingCategory keeps a pointer to the name, so it lives here
    std::unique_ptr<QLoggingCategory> m_category;
};

namespace Log {
// Wi-Fi and network paths, discovery, TCP streams, network hops, the keychain store.
const ZVLogger& net();
// The dash frame session and every WireLog line.
const ZVLogger& proto();
// Logger clients and the Bluetooth link, listings, downloads, the library, the cloud sync.
const ZVLogger& download();
// Screens.
const ZVLogger& ui();
}  // namespace Log

}  // namespace zavora
