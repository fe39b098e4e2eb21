// Where a download from a logger lives until the library stores it: the dash's ".part" file while
// it arrives, the Alfano's ".alf" container once assembled. Never the shared temporary folder of
// the system: a folder of the program's own cache ("velmora/downloads" under the user's cache
// folder, 0700), with one folder per running program inside it. Each program holds a lock on a
// file in its own folder for as long as it runs (the system releases it when the process ends,
// however it ends), so the start-up purge removes exactly the folders of programs that are gone:
// files of an interrupted download never pile up across restarts, and a second program running at
// the same time keeps its own. A normal quit removes its own folder.
//
// The folder is made on first use; `purge` runs once at start-up, before any download.
#pragma once

#include <QString>

namespace zavora::TempDownloads {

// The folder that holds the running programs' folders: the user's cache folder joined with
// "velmora/downloads" (the cache folder's "velmora" is the application's, so this does not depend
// on the application name a test or tool sets).
QString root();
// This program's own folder below `root()`, made (0700) and locked on first use; empty when it
// cannot be made.
QString ownFolder();
// A new path in this program's folder: "zavora-" + a new UUID + "-" + `name` + `suffix`. Creates
// nothing.
QString makePath(const QString& name, const QString& suffix);
// Removes the folders (and any loose files) of programs that no longer run; returns how many
// entries were removed.
int purge();
// Removes this program's own folder with what is left in it (at quit).
void removeOwn();

}  // namespace zavora::TempDownloads
