// The user's text of whatever a logger link, the library or the record database threw: the
// links' errors carry their Portuguese text as `what()` (UTF-8); the record database's failure
// has its own description, except its refusal of a database another window holds, which reads
// as a sentence for the user. Also tells a cancellation apart, which callers drop silently.
#pragma once

#include <QString>
#include <exception>

#include "support/Cancelled.h"

namespace zavora {

QString errorText(const std::exception_ptr& error);
QString errorText(const std::exception& error);

// What the user reads in a window that does not hold its library: another window (another copy
// of the program, or the same folder opened under another path) took the library's lock first
// (LibraryLock.h), and this window may read the library but changes nothing in its folder. It stays
// so for its whole life (what it read of the library may be stale), so the text sends the user to
// the other window, or to a new start once that one is closed.
inline const QString libraryInUseText = QStringLiteral(
    "Esta biblioteca está aberta em outra janela do Velmora: faça isso nela, ou feche as duas "
    "janelas e abra o Velmora de novo.");
// How the user's text for a library folder that is missing or refuses writes begins; the folder
// and what to check follow.
inline const QString libraryFolderRefusalStart =
    QStringLiteral("Não dá para gravar na pasta da biblioteca (");
// A core failure text as the user reads it: the core's refusal of a record database another
// window holds (in whatever form the core wrapped it) becomes `libraryInUseText`; any other text
// is returned as it is.
QString userText(const QString& coreText);
// The failure of an operation stopped through its stop token.
bool isCancellation(const std::exception_ptr& error);

}  // namespace zavora
