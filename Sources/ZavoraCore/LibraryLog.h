// The library's log category: the "download" category of the com.zavora log.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(zavoraLibraryLog)
