// The file panels of importing and exporting: choosing what to import (session files, folders, or
// both at once), and choosing the folder to export into. The import panel is one panel for files
// and folders alike, wherever the import starts (the menu's "Importar sessões…", the Database
// tab's "Importar…"): QFileDialog's own widgets, where "Importar" on a selected folder takes the
// folder (a double click still opens it) and on selected files takes the files.
//
// The live panels are window-modal QFileDialogs opened with open() and awaited (never exec()
// inside a coroutine), starting in the user's documents folder; cancelling gives nothing. Tests
// put a scripted form in their place.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace zavora {

class FilePanels {
public:
    FilePanels() = default;
    FilePanels(const FilePanels&) = delete;
    FilePanels& operator=(const FilePanels&) = delete;
    virtual ~FilePanels() = default;

    // What to import: session files and folders (walked through all their levels), together;
    // empty when cancelled.
    virtual QCoro::Task<QStringList> chooseImport(QWidget* parent) = 0;
    // The folder to export into (folders can be created in the panel).
    virtual QCoro::Task<std::optional<QString>> chooseExportFolder(QWidget* parent,
                                                                   QString message) = 0;
};

class SystemFilePanels final : public FilePanels {
public:
    QCoro::Task<QStringList> chooseImport(QWidget* parent) override;
    QCoro::Task<std::optional<QString>> chooseExportFolder(QWidget* parent,
                                                           QString message) override;
};

// Answers as told, recording what was asked. The import panel answers `files` followed by
// `importFolder`.
class ScriptedFilePanels final : public FilePanels {
public:
    QStringList files;
    std::optional<QString> importFolder;
    std::optional<QString> exportFolder;
    QStringList asked;  // "import", "exportFolder:<message>"

    QCoro::Task<QStringList> chooseImport(QWidget* parent) override;
    QCoro::Task<std::optional<QString>> chooseExportFolder(QWidget* parent,
                                                           QString message) override;
};

}  // namespace zavora
