// Keeps a window's size and position across restarts, as desktops expect of an application: the
// placement is written to the settings when the window closes (and when the program quits with
// the window still open), and given back before the window is first shown. The stored text is
// Qt's own geometry record in base64 (it knows the screen, a maximised window and a window that
// would now fall off every screen, which Qt moves back into view). Whatever is given back is then
// fitted to the free area of its screen (`fitted`): a first window at its default size on a small
// screen, or a placement stored on a larger monitor, is shrunk to fit and kept on the screen; a
// first window is centred. The frame the window manager adds is not known before the window is
// shown, so the fit leaves room for a typical title bar (`frameAllowance`), and fits again once
// the real frame is known: a stored placement from where it was stored, so a thinner title bar
// than the allowance does not move the window down at each start.
//
//     auto* placement = new WindowPlacement(window, settings);  // owned by the window
//     placement->place();
//     window->show();
#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace zavora {

class Settings;

class WindowPlacement : public QObject {
    Q_OBJECT
public:
    inline static const QString storageKey = QStringLiteral("janela");

    // Room left for a window manager's frame before the real one is known: a title bar.
    static constexpr QMargins frameAllowance{0, 32, 0, 0};

    // The free area (less panels and docks) of the screen a window is on: the screen's own by
    // default; tests give a screen of the size they need.
    static std::function<QRect(const QWidget&)> freeArea;

    WindowPlacement(QWidget* window, Settings& settings, QString key = storageKey);

    // The window's geometry (inside its frame) fitted to a screen's free area: no wider or taller
    // than the area leaves once the frame is added (yet never below `minimum`), moved so that its
    // frame lies on the area; `centre` puts it in the middle instead (a first window). A window
    // that fits and is not to be centred comes back unchanged.
    static QRect fitted(const QRect& window, const QRect& available, const QMargins& frame,
                        const QSize& minimum, bool centre);

    // Once the window manager has framed the window: where the window's content belongs. Some
    // window managers put the frame where the restored content was asked to be, so the window
    // would come back lower (and further right) by its frame at every start; the content goes
    // back to `wanted` then. Any other placement the window manager chose is kept.
    static QPoint framedAt(const QPoint& wanted, const QRect& inner, const QRect& outer);

    // Once the window manager has framed the window: its geometry, fitted with the real frame.
    // `stored` is the stored placement as restored, before the fit with the allowance: when the
    // content is where it was asked to be (see `framedAt`), the stored placement is fitted again
    // with the real frame, so a window kept against the top edge is not pushed down by the
    // allowance's surplus over a thinner title bar; a placement of the window manager's own
    // choosing is kept (and fitted).
    static QRect framedPlacement(const std::optional<QRect>& stored, const QPoint& wanted,
                                 const QRect& inner, const QRect& outer, const QRect& available,
                                 const QSize& minimum);

    // Restores the stored placement, or centres the window at its current size when none
    // restores; in both cases fitted to the screen's free area. Whether a stored one applied.
    bool place();

    // Gives the window its stored placement; whether there was one that Qt could apply.
    bool restore();
    // Stores the window's placement now.
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit(bool centre, const QMargins& frame);
    void settle();  // once framed: `framedPlacement`

    bool m_fitAgain = false;  // once shown, the real frame is measured and the fit checked
    QPoint m_wanted;          // where the content was placed before the window was shown
    std::optional<QRect> m_stored;  // the stored placement as restored, before the first fit
    QPointer<QWidget> m_window;
    QPointer<Settings> m_settings;
    QString m_key;
};

}  // namespace zavora
