// What the program logs in one category while a test looks: the lines of that category, in order,
// collected from the moment the object is made until it goes (the handler before it is put back).
// One at a time; header-only.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace velmora_test {

class LogLines {
public:
    // `category` is the whole name, e.g. "com.zavora.download".
    explicit LogLines(QString category) : m_category(std::move(category)) {
        current() = this;
        m_previous = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines() {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    const QStringList& lines() const { return m_lines; }
    // How many lines hold `text`.
    qsizetype count(const QString& text) const {
        qsizetype n = 0;
        for (const QString& line : m_lines) n += line.contains(text) ? 1 : 0;
        return n;
    }

private:
    static LogLines*& current() {
        static LogLines* c = nullptr;
        return c;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        LogLines* self = current();
        if (self && context.category && self->m_category == QLatin1String(context.category))
            self->m_lines.append(message);
    }

    QString m_category;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

}  // namespace velmora_test
