// Choosing a video file for an onboard card: the live form is a window-modal file dialog (opened
// with open() and awaited, never exec() inside a coroutine) that shows video files, starts in the
// user's videos folder (the home folder when there is none) and says that the file stays where it
// is; tests and pictures put a scripted form in its place.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace zavora {

class VideoChooser {
public:
    VideoChooser() = default;
    VideoChooser(const VideoChooser&) = delete;
    VideoChooser& operator=(const VideoChooser&) = delete;
    virtual ~VideoChooser() = default;

    // One file, or none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> choose(QWidget* parent) = 0;
};

class SystemVideoChooser final : public VideoChooser {
public:
    QCoro::Task<std::optional<QString>> choose(QWidget* parent) override;
    // The dialog's file name filter: the usual video containers, in both letter cases.
    static QString filter();
    // The first of `candidates` that is an existing folder, else the home folder.
    static QString startFolder(const QStringList& candidates);
};

// Answers with `answer`, counting the questions.
class ScriptedVideoChooser final : public VideoChooser {
public:
    std::optional<QString> answer;
    int asked = 0;
    QCoro::Task<std::optional<QString>> choose(QWidget* parent) override;
};

}  // namespace zavora
