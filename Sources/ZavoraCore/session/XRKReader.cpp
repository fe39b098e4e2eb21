#include "session/XRKReader.h"

#include <QFileInfo>

#include "bridge/Nucleo.h"
#include "session/AlfanoReader.h"
#include "session/FileReadError.h"
#include "session/SessionWire.h"
#include "session/XRKError.h"
#include "session/Zlib.h"

namespace zavora::XRKReader {

XRKSession read(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    QByteArray bytes = readWholeFile(path);
    if (ext == QLatin1String("alf")) return AlfanoReader::parse(bytes);
    if (ext == QLatin1String("xrz")) bytes = Zlib::inflate(bytes);
    return parse(bytes);
}

XRKSession parse(QByteArrayView bytes) {
    try {
        return Nucleo::call(
            Nucleo::Op::xrkParse, [&](WireWriter& w) { w.data(bytes); },
            [](WireReader& r) { return SessionWire::session(r); });
    } catch (const Nucleo::Failure& f) {
        if (f.domain == XRKError::kDomain) throw XRKError::fromCode(f.code);
        throw;
    }
}

}  // namespace zavora::XRKReader
