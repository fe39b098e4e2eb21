/*
 * Loads whole files into memory, either plain or prefixed with a length word, and turns open and
 * read failures into FileReadError.
 */
#include "session/FileReadError.h"

#include <QFile>

namespace zavora {

QByteArray readWholeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw FileReadError(path, f.error(), f.errorString());
    QByteArray bytes = f.readAll();
    // readAll() returns whatever it got without signalling failure, so the error state must be
    // checked afterwards.
    if (f.error() != QFileDevice::NoError) throw FileReadError(path, f.error(), f.errorString());
    return bytes;
}

QByteArray readWholeFileAsRequest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw FileReadError(path, f.error(), f.errorString());
    const qint64 size = f.size();
    if (size < 0 || size > qint64{0xFFFFFFFF}) {
        throw FileReadError(path, QFileDevice::ReadError,
                            QStringLiteral("arquivo grande demais para ser lido"));
    }
    QByteArray out(4 + size, Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = f.read(out.data() + 4 + got, size - got);
        if (n < 0) throw FileReadError(path, f.error(), f.errorString());
        if (n == 0) break;  // the file shrank while it was read
        got += n;
    }
    // The length word is written last, from the bytes really read, so it matches a file that
    // shrank. For 300 bytes it is 2C 01 00 00.
    out.truncate(4 + got);
    const auto n = static_cast<std::uint32_t>(got);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out;
}

}  // namespace zavora
