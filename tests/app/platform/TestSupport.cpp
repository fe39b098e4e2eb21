// The log capture of the platform tests.
#include "TestSupport.h"

#include <QMutex>

namespace platform_test {

namespace {

// While a LogCapture is installed, Qt's message handler appends "category message" lines to one
// list shared by all captures, locked because messages may come from several threads.
QMutex mutex;
QStringList captured;

void record(QtMsgType, const QMessageLogContext& context, const QString& message) {
    QMutexLocker lock(&mutex);
    captured << QString::fromUtf8(context.category ? context.category : "") + u' ' + message;
}

}  // namespace

LogCapture::LogCapture() {
    {
        QMutexLocker lock(&mutex);
        captured.clear();
    }
    // The list is emptied before the handler goes in, so lines of an earlier capture never show
    // up.
    m_previous = qInstallMessageHandler(record);
}

LogCapture::~LogCapture() { qInstallMessageHandler(m_previous); }

QStringList LogCapture::lines() {
    QMutexLocker lock(&mutex);
    return captured;
}

bool LogCapture::anyContains(const QString& text) {
    const QStringList all = lines();
    return std::any_of(all.cbegin(), all.cend(),
                       [&](const QString& l) { return l.contains(text); });
}

}  // namespace platform_test
