// The file panels of importing and exporting: choosing session files, choosing a folder to import
// and choosing the folder to export into. The platform's own open panel let one panel choose
// files and folders alike; QFileDialog chooses either files or a folder, so importing offers two
// actions ("Arquivos…" and "Pasta…") where there was one.
//
// The live panels are window-modal QFileDialogs opened with open() and awaited (never exec()
// inside a coroutine); cancelling gives nothing. Tests put a scripted form in their place.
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

    // Session files (".xrk", ".xrz", any letter case); empty when cancelled.
    virtual QCoro::Task<QStringList> chooseFiles(QWidget* parent) = 0;
    // A folder to import from, walked through all its levels.
    virtual QCoro::Task<std::optional<QString>> chooseImportFolder(QWidget* parent) = 0;
    // The folder to export into (folders can be created in the panel).
    virtual QCoro::Task<std::optional<QString>> chooseExportFolder(QWidget* parent,
                                                                   QString message) = 0;
};

class SystemFilePanels final : public FilePanels {
public:
    QCoro::Task<QStringList> chooseFiles(QWidget* parent) override;
    QCoro::Task<std::optional<QString>> chooseImportFolder(QWidget* parent) override;
    QCoro::Task<std::optional<QString>> chooseExportFolder(QWidget* parent,
                                                           QString message) override;
};

// Answers as told, recording what was asked.
class ScriptedFilePanels final : public FilePanels {
public:
    QStringList files;
    std::optional<QString> importFolder;
    std::optional<QString> exportFolder;
    QStringList asked;  // "files", "importFolder", "exportFolder:<message>"

    QCoro::Task<QStringList> chooseFiles(QWidget* parent) override;
    QCoro::Task<std::optional<QString>> chooseImportFolder(QWidget* parent) override;
    QCoro::Task<std::optional<QString>> chooseExportFolder(QWidget* parent,
                                                           QString message) override;
};

}  // namespace zavora
