// Loggers on Qt categories. The level test comes first so that a filtered-out line costs only
// the test.
#include "support/ZVLogger.h"

#include <QMessageLogger>

namespace zavora {

// Sends application messages to Qt's message handler through one logging category per logger. The
// constructor builds the full category name first, because the category is created from that
// buffer. Each level method asks the category whether its level is on and returns early if not;
// otherwise it hands the text to QMessageLogger under the category's name. The functions in Log
// return shared loggers, so call sites don't build their own.
ZVLogger::ZVLogger(const QString& category)
    : m_name(QByteArrayLiteral("com.zavora.") + category.toUtf8()),
      m_category(std::make_unique<QLoggingCategory>(m_name.constData())) {}

void ZVLogger::debug(const QString& message) const {
    if (!m_category->isDebugEnabled()) return;
    // No file, line or function is passed on. The fixed "%s" format keeps a percent sign in the
    // message from being read as a placeholder.
    QMessageLogger(nullptr, 0, nullptr, m_category->categoryName())
        .debug("%s", qUtf8Printable(message));
}

void ZVLogger::info(const QString& message) const {
    if (!m_category->isInfoEnabled()) return;
    QMessageLogger(nullptr, 0, nullptr, m_category->categoryName())
        .info("%s", qUtf8Printable(message));
}

void ZVLogger::warning(const QString& message) const {
    if (!m_category->isWarningEnabled()) return;
    QMessageLogger(nullptr, 0, nullptr, m_category->categoryName())
        .warning("%s", qUtf8Printable(message));
}

void ZVLogger::error(const QString& message) const {
    // Errors use Qt's critical level, so a filter rule for them ends in ".critical".
    if (!m_category->isCriticalEnabled()) return;
    QMessageLogger(nullptr, 0, nullptr, m_category->categoryName())
        .critical("%s", qUtf8Printable(message));
}

namespace Log {

const ZVLogger& net() {
    static const ZVLogger logger(QStringLiteral("net"));
    return logger;
}

const ZVLogger& proto() {
    static const ZVLogger logger(QStringLiteral("protocol"));
    return logger;
}

const ZVLogger& download() {
    static const ZVLogger logger(QStringLiteral("download"));
    return logger;
}

const ZVLogger& ui() {
    static const ZVLogger logger(QStringLiteral("ui"));
    return logger;
}

}  // namespace Log

}  // namespace zavora
