// What the Database tab asks of the desktop: show files selected in the file manager, and open a
// folder in it. The live form uses the desktop's file manager (SystemDesktopFiles); the recording
// form keeps every request for tests and pictures.
//
// `openFolder` is the library folder's action ("Abrir pasta das sessões", the settings page's
// sessions folder): it creates the folder with its parents (a failure is not reported) and opens
// it. Only a folder is ever opened, never a file.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace zavora {

class DesktopFiles;

class DesktopActions {
public:
    DesktopActions() = default;
    DesktopActions(const DesktopActions&) = delete;
    DesktopActions& operator=(const DesktopActions&) = delete;
    virtual ~DesktopActions() = default;

    // Shows the files (absolute paths) selected in the file manager.
    virtual void showFiles(const QStringList& paths) = 0;
    // Opens a folder that exists; anything else is ignored.
    virtual void showFolder(const QString& folder) = 0;
};

class SystemDesktopActions final : public DesktopActions {
public:
    // `files` shows the files (the system's file manager when absent).
    explicit SystemDesktopActions(std::shared_ptr<DesktopFiles> files = {});
    void showFiles(const QStringList& paths) override;
    void showFolder(const QString& folder) override;

private:
    std::shared_ptr<DesktopFiles> m_files;
};

class RecordingDesktopActions final : public DesktopActions {
public:
    void showFiles(const QStringList& paths) override { shownFiles.append(paths); }
    void showFolder(const QString& folder) override { shownFolders.append(folder); }
    QList<QStringList> shownFiles;
    QStringList shownFolders;
};

// Creates the folder (and its parents), then opens it.
void openFolder(const QString& folder, DesktopActions& desktop);

}  // namespace zavora
