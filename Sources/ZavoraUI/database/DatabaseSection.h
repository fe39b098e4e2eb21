// What the Database tab's sidebar shows of each section (sessions, the registries of drivers,
// tracks and championships, the math channels): its title and icon. The sections themselves and
// their stored texts ("databaseSecao") are the shell's (Sections.h).
#pragma once

#include <QString>

#include "ZavoraUI/nav/Sections.h"

namespace zavora::DatabaseSections {
QString title(DatabaseSection s);
QString systemImage(DatabaseSection s);
}  // namespace zavora::DatabaseSections
