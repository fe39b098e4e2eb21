// The desktop's file services that the downloads store and the database screens use: moving a
// session file to the trash when the user removes it, and showing files in the file manager.
// The live form is SystemDesktopFiles; tests use RecordingDesktopFiles.
//
// A file the trash refuses stays where it is and the refusal comes back with its reason, for the
// caller to tell the user: a refusal is never turned into a deletion, since the user asked for a
// file that can be taken back out of the trash.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace zavora {

struct TrashOutcome {
    bool moved = false;
    // Where the file now is inside the trash, when the platform says.
    QString pathInTrash;
    // Why the trash refused (Portuguese, for the user); empty when moved.
    QString error;

    static TrashOutcome success(QString pathInTrash) { return {true, std::move(pathInTrash), {}}; }
    static TrashOutcome refused(QString error) { return {false, {}, std::move(error)}; }
};

class DesktopFiles {
public:
    DesktopFiles() = default;
    DesktopFiles(const DesktopFiles&) = delete;
    DesktopFiles& operator=(const DesktopFiles&) = delete;
    virtual ~DesktopFiles() = default;

    virtual TrashOutcome moveToTrash(const QString& path) = 0;
    // Shows the files (absolute paths) in the file manager; true when something was shown.
    virtual QCoro::Task<bool> showInFileManager(QStringList paths) = 0;
};

}  // namespace zavora
