// The analysis tab's popovers (the session picker, a lap's colour menu, a lap's notes, the channel
// picker, the onboard card's menus): a popup frame in the card look, shown beside its anchor on
// the anchor's trailing side (the left side when there is no room on the right), kept inside the
// anchor's window below its menu bar (the screen, for a window smaller than the popover). It
// closes on Escape, on a click outside it, or when its owner closes it, and says so once with
// `closed`. A screen reader finds it in the application's tree, read as a dialog named after the
// control that opened it (PopupAccessibility). It lives with the board, the ground of the tab,
// because the sidebar, the channel lists and the cards all open it.
#pragma once

#include <QFrame>
#include <QPointer>

namespace zavora {

class Popover : public QFrame {
    Q_OBJECT
public:
    explicit Popover(QWidget* parent = nullptr);

    // Where a popover of `size` goes beside `anchor` (global coordinates) inside `screen`.
    static QPoint place(const QRect& anchor, const QSize& size, const QRect& screen);
    // Where a popup of `size` goes beside widget `anchor` on its screen, inside the anchor's
    // window when it fits there (global coordinates; the other popups of the tab use it too).
    static QPoint beside(const QWidget* anchor, const QSize& size);

    // Shows the popover beside `anchor` and gives it the focus.
    void popup(QWidget* anchor);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_told = false;
};

}  // namespace zavora
