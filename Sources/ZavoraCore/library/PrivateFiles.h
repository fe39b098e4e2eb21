// The session library is a driver's private data (GPS traces, account records): the folders this
// program creates in it are the owner's only (0700) and so are its files (0600), whatever the
// process's mask would allow. A stored file is replaced by renaming the new one over it (a POSIX
// rename replaces the old file in one step), with the new file's bytes synced before and the
// folder after, so a crash leaves the old file or the new one, never neither and never an empty
// one. Folders and files that already exist keep their permissions.
#pragma once

#include <QFileDevice>
#include <QString>

namespace zavora::PrivateFiles {

inline constexpr QFileDevice::Permissions kFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates the folder and every missing folder above it, each 0700. True when the folder exists
// afterwards.
bool makePath(const QString& folder);

// Gives a file the permissions 0600. True on success.
bool restrict(const QString& file);

// Syncs `from`, renames it over `to` (replacing a file there) and syncs the folder. True when the
// rename succeeded; a folder that cannot be synced is not an error.
bool renameOver(const QString& from, const QString& to);

}  // namespace zavora::PrivateFiles
