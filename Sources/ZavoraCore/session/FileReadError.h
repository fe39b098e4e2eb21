// A session file that could not be read from disk: the path and the platform's reason, passed on
// unchanged to whoever shows it.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <exception>

namespace zavora {

class FileReadError : public std::exception {
public:
    FileReadError(QString path, QFileDevice::FileError error, QString reason)
        : path(std::move(path)),
          error(error),
          reason(std::move(reason)),
          m_what((this->path + QStringLiteral(": ") + this->reason).toUtf8()) {}

    QString path;
    QFileDevice::FileError error;
    QString reason;  // the platform's text

    const char* what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// The whole file at `path`, or FileReadError.
QByteArray readWholeFile(const QString& path);
// The same as a byte-string request of the core: a u32 little-endian length, then the file, read
// straight into place (no second copy of a large file). A file too long for the length word
// fails as unreadable.
QByteArray readWholeFileAsRequest(const QString& path);

}  // namespace zavora
