// The application's entry for turning a session file into an `XRKSession`: the reader is picked
// by the file's extension (".alf" to the Alfano reader, ".xrz" inflated first, anything else taken
// as XRK; letter case ignored). Stateless; blocks while it reads, so callers run it off the main
// thread.
#pragma once

#include <QByteArrayView>
#include <QString>

#include "session/XRKSession.h"

namespace zavora::XRKReader {

// Throws FileReadError when the file cannot be read, DashError::decompressionFailed when an XRZ
// does not inflate, XRKError or AlfanoError for a file that is not a readable session.
XRKSession read(const QString& path);

// The session of an XRK file's bytes (operation 10). A core failure of domain 1 throws the
// XRKError of its code; any other failure is passed on unchanged.
XRKSession parse(QByteArrayView bytes);

}  // namespace zavora::XRKReader
