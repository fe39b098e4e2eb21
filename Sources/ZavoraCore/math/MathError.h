// An error value carrying a text about a math channel, for callers that need to throw or keep such
// a text (the math engine itself reports problems as plain texts). Two are equal when their
// messages are.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace zavora {

class MathError : public std::exception {
public:
    explicit MathError(QString message) : message(std::move(message)) {
        m_what = this->message.toUtf8();
    }

    QString message;

    QString description() const { return message; }
    bool operator==(const MathError& other) const { return message == other.message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

}  // namespace zavora
