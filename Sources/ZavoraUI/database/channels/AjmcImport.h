// Reading a math-channel export (".ajmc", a JSON list written by the dash maker's analysis
// software) for the import of the math-channel page, and the file chooser behind "Importar…".
//
// The file is untrusted: only a regular file is read (no folder, device or pipe), at most
// `cap` bytes (exports are a few kB; anything larger is refused, never read whole), off the GUI
// thread, and decoded by the math engine, which refuses anything that is not such a list. An
// imported frequency the engine would not honour (not finite, ≤ 0, above 1,000 Hz) becomes the
// engine's 10 Hz, so the editor never shows a rate the evaluation does not use. Any failure is
// one answer, "not an export", and nothing is stored.
//
// The chooser is an interface so tests script it: the live one is a window-modal QFileDialog
// opened with open() and awaited, offering ".ajmc" files and, as its second filter, JSON.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "math/MathChannel.h"

class QWidget;

namespace zavora {

struct AjmcRead {
    QString fileName;                         // the chosen file's name with its extension
    std::optional<QList<MathChannel>> channels;  // none: the file is not an export
};

namespace Ajmc {
inline constexpr qint64 cap = 4 * 1024 * 1024;
// Reads and decodes on the calling thread.
AjmcRead read(const QString& path);
// The same on a worker thread, awaited.
QCoro::Task<AjmcRead> readAsync(QString path);
}  // namespace Ajmc

class MathFileChooser {
public:
    MathFileChooser() = default;
    MathFileChooser(const MathFileChooser&) = delete;
    MathFileChooser& operator=(const MathFileChooser&) = delete;
    virtual ~MathFileChooser() = default;
    // The chosen file; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseAjmc(QWidget* parent) = 0;
};

class SystemMathFileChooser final : public MathFileChooser {
public:
    QCoro::Task<std::optional<QString>> chooseAjmc(QWidget* parent) override;
};

// Answers with `next` (none: cancelled), counting the questions.
class ScriptedMathFileChooser final : public MathFileChooser {
public:
    std::optional<QString> next;
    int asked = 0;
    QCoro::Task<std::optional<QString>> chooseAjmc(QWidget* parent) override;
};

}  // namespace zavora
