// The decisions of the onboard card that need no widget: its texts (the clock, the lap time under
// the picture, the menu and picker entries, the messages of each body), which body it shows, when
// the cursor's moment lies outside the video, where playback starts, which gauges are shown and
// the list a gauge switch stores, whether a new file keeps the old synchronisation, and what the
// space bar does. The card and its pieces only show what these decide; tests check them by table.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "analysis/model/OnboardRecords.h"

namespace zavora::OnboardRules {

// ---- Texts
inline const QString title = QStringLiteral("Onboard");
inline const QString dropPrompt = QStringLiteral("Arraste o vídeo do onboard para cá.");
inline const QString addVideo = QStringLiteral("Adicionar vídeo…");
inline const QString unplayable = QStringLiteral("O computador não conseguiu abrir este vídeo.");
inline const QString chooseOther = QStringLiteral("Escolher outro…");
inline const QString locate = QStringLiteral("Localizar…");
inline const QString outsideBadge = QStringLiteral("Este trecho não está no vídeo");
inline const QString chooserMessage =
    QStringLiteral("Escolha o vídeo do onboard (o arquivo fica onde está)");
inline const QString instruction = QStringLiteral(
    "Pare no quadro em que o kart cruza a linha de chegada e escolha a volta que começa ali.");
inline const QString startsHere = QStringLiteral("Começa aqui");
inline const QString cancel = QStringLiteral("Cancelar");
inline const QString adjust = QStringLiteral("Ajuste");
inline const QString gaugesHeading = QStringLiteral("Medidores");
inline const QString noRpm = QStringLiteral("Esta sessão não tem RPM");
inline const QString sessionSection = QStringLiteral("Sessão");
inline const QString synchronize = QStringLiteral("Sincronizar…");
inline const QString showInFiles = QStringLiteral("Mostrar no gerenciador de arquivos");
inline const QString replaceVideo = QStringLiteral("Trocar vídeo…");
inline const QString removeVideo = QStringLiteral("Tirar o vídeo desta sessão");
inline const QString gaugesHelp = QStringLiteral("Escolher os medidores por cima do vídeo");
inline const QString gaugesEntry = QStringLiteral("Medidores…");
inline const QString soundOn = QStringLiteral("Ligar o som");
inline const QString soundOff = QStringLiteral("Desligar o som");
inline const QString menuHelp = QStringLiteral("Mais ações do vídeo");
inline const QString playHelp = QStringLiteral("Tocar a volta: o cursor anda nos gráficos e no mapa");
inline const QString pauseHelp = QStringLiteral("Pausar (o cursor volta a seguir o mouse)");
inline const QString freePlayHelp = QStringLiteral("Tocar o vídeo");
inline const QString freePauseHelp = QStringLiteral("Pausar o vídeo");
inline const QString previousFrame = QStringLiteral("Quadro anterior (segure para continuar)");
inline const QString nextFrame = QStringLiteral("Próximo quadro (segure para continuar)");
inline const QString nudgeBack =
    QStringLiteral("Mostrar o quadro anterior neste ponto (segure para continuar)");
inline const QString nudgeForward =
    QStringLiteral("Mostrar o próximo quadro neste ponto (segure para continuar)");
inline const QString slider = QStringLiteral("Posição no vídeo");
inline const QString lapPicker = QStringLiteral("Volta que começa neste quadro");

// The refusal of a file that is not a readable video.
QString refused(const QString& fileName);
// The refusal of a path given to attach that is not a regular file (a folder, a device, a pipe,
// or a path that is no longer there), which is never opened; none for a regular file.
struct PathFacts {
    bool exists = false;
    bool folder = false;
    bool regular = false;  // a regular file (after following links)
};
std::optional<QString> notAFile(const QString& path, const PathFacts& facts);
// The same, reading the facts from the disk.
std::optional<QString> notAFile(const QString& path);
// "O vídeo não está mais em:\n" and the path.
QString missing(const QString& path);
// The gauge menu's title of a gauge.
QString statTitle(OnboardStat stat);
// "driver · date · time": an entry of the "Sessão" section.
QString sessionEntry(const QString& driver, const QString& date, const QString& time);
// "Volta 3 · 01:02:345": an entry of the sync panel's lap picker.
QString lapEntry(qint64 number, double duration);

// A video time as minutes, seconds and hundredths, "%02d:%02d,%02d" (minutes not wrapped at 60);
// negative and undefined times (and infinite ones) read 00:00,00; hundredths rounded half away
// from zero.
QString clock(double seconds);

// The lap time under a synchronised picture: the video time `v` on the session clock
// (offset + v), from the lap's start, kept within the lap; 0 for an undefined value.
double elapsed(const LapSpan& span, double offset, double v);

// ---- The card's state
enum class Body { prompt, unplayable, missing, picture };
// Which body the card shows: the prompt without a linked video; otherwise by the player's status
// (`unplayable`, `missing`, or the picture for every other status).
Body body(bool hasVideo, bool playerUnplayable, bool playerMissing);

// The cursor's moment lies outside the video: a loaded video (duration above 0), a target, and
// the target more than 0.05 s before its start or after its end.
bool outside(double duration, std::optional<double> target);

// Where synchronised playback starts (video time): the target, or the lap's start without one;
// back at the lap's start when that moment lies less than 0.1 s before the lap's end or after it.
double playStart(std::optional<double> target, const LapSpan& span, double offset);

// The gauges a card shows: the standard set while it stores none.
OnboardStatSet shownStats(const std::optional<QStringList>& stored);
// The list stored when gauge `stat` is switched `on`: every gauge in the menu's order that is
// then shown.
QStringList switched(const OnboardStatSet& shown, OnboardStat stat, bool on);

// The header shows the lap label when there is a lap and a video, or two or more sessions.
bool showsLapLabel(bool hasLap, bool hasVideo, int sessions);

// What a newly attached file stores as its offset. The old link's offset carries over only to a
// file of the same name, and only when the old file is gone (the file was moved: "Localizar…")
// or both files have the same size (a copy of the same video); cameras reuse names such as
// GX010001.MP4, so a name alone says nothing.
struct FileFacts {
    bool exists = false;
    qint64 size = -1;
};
std::optional<double> carriedOffset(const QString& oldPath, std::optional<double> oldOffset,
                                    const FileFacts& oldFile, const QString& newPath,
                                    const FileFacts& newFile);
// The same, reading both files' facts from the disk.
std::optional<double> carriedOffset(const QString& oldPath, std::optional<double> oldOffset,
                                    const QString& newPath);

// What a key press does to the card that holds the space bar.
enum class SpaceKey {
    pass,     // goes on to the focused widget
    swallow,  // eaten, nothing toggles (a held key's repeats)
    toggle,   // eaten, playback toggles
};
struct KeyFacts {
    bool space = false;           // the space bar
    bool modified = false;        // Shift, Control, Alt or Meta held
    bool repeat = false;          // an automatic repeat of a held key
    bool mainWindow = false;      // sent to a widget of the card's own window
    bool modalOrPopup = false;    // a modal dialog or a popup is open
    bool textInput = false;       // the focused widget takes typed text
    // The press came back to the window unused: neither the focused widget (a button, a check
    // box, a list, a lap row…) nor any widget around it had a use for it.
    bool unused = false;
};
SpaceKey spaceKey(bool holdsSpace, bool hasVideo, const KeyFacts& key);

}  // namespace zavora::OnboardRules
