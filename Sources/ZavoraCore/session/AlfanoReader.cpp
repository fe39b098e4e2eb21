/*
 * Sends the container bytes to the core and decodes the reply into a session, translating core
 * failures on the way. read() loads the file before entering parse(), so a FileReadError passes
 * through untranslated.
 */
#include "session/AlfanoReader.h"

#include "alfano/AlfanoError.h"
#include "bridge/Nucleo.h"
#include "session/FileReadError.h"
#include "session/SessionWire.h"

namespace zavora::AlfanoReader {

XRKSession parse(QByteArrayView container) {
    try {
        return Nucleo::call(
            Nucleo::Op::alfanoParse, [&](WireWriter& w) { w.data(container); },
            [](WireReader& r) { return SessionWire::session(r); });
    } catch (const Nucleo::Failure&) {
        AlfanoError::rethrowTranslated();
    }
}

XRKSession read(const QString& path) { return parse(readWholeFile(path)); }

}  // namespace zavora::AlfanoReader
