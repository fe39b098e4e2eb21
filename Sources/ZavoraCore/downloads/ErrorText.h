// The user's text of whatever a logger link, the library or the record database threw: the
// links' errors carry their Portuguese text as `what()` (UTF-8); the record database's failure
// has its own description. Also tells a cancellation apart, which callers drop silently.
#pragma once

#include <QString>
#include <exception>

#include "support/Cancelled.h"

namespace zavora {

QString errorText(const std::exception_ptr& error);
QString errorText(const std::exception& error);
// The failure of an operation stopped through its stop token.
bool isCancellation(const std::exception_ptr& error);

}  // namespace zavora
