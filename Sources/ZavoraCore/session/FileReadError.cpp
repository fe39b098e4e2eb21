#include "session/FileReadError.h"

#include <QFile>

namespace zavora {

QByteArray readWholeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw FileReadError(path, f.error(), f.errorString());
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw FileReadError(path, f.error(), f.errorString());
    return bytes;
}

}  // namespace zavora
