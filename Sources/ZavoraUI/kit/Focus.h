// Where the keyboard focus goes after an action hides or removes the control that had it, or after
// a dialog, a sheet or a picker closes. Left to Qt, a hidden control hands the focus to the next
// one in the window's chain (often in another panel, scrolled out of sight, or a "Sair"), a
// deleted one leaves the window without any, and a window coming back from a dialog with no shown
// control to give it to picks its first (the rail): the next Space then acts where the user never
// looked. Each screen names instead the control that continues the task in the same panel (the row
// just saved or created, the field just edited, the button that opened the dialog) and hands it
// over with `moveTo`, which also scrolls it into view.
//
// A destructive control (Sair, Excluir, Remover, Apagar) never gets the focus this way: the nearest
// control before it in the panel's reading order does (after it when there is none before), and the
// panel itself when no other control is left.
#pragma once

#include <QList>
#include <Qt>
#include <functional>

class QWidget;

namespace zavora::Focus {

// Whether pressing `w` signs out or destroys something: its text or accessible name begins with
// Sair, Excluir, Remover or Apagar.
bool destructive(const QWidget* w);

// Whether `w` can take the focus from the keyboard now: shown, enabled, in Tab order.
bool takes(const QWidget* w);

// Gives the keyboard focus to `target` and scrolls it into view in every scroll area around it
// (an item view also scrolls to its current row). A target that is destructive, hidden or disabled
// hands over to the nearest usable control inside `panel` (the target's parent when none is given),
// as above. A target not shown yet (a row just added to a layout is shown on the next turn of the
// event loop) gets the focus once it is, for a few turns; so does one whose window is still behind
// a closing dialog (the window gives it back on its return).
void moveTo(QWidget* target, QWidget* panel = nullptr);

// Gives the keyboard focus to the first control of the first of `panels` that has one, in Tab
// order, that can take it and is not destructive (panels just built show their controls on a
// later turn: they are waited for a few turns). Nothing changes when none has one.
void moveInto(const QList<QWidget*>& panels);
// That control, if `panel` has one now.
QWidget* firstIn(QWidget* panel);

// Scrolls `w` into view in every scroll area around it, innermost first.
void reveal(QWidget* w);
// Whether `w` is out of sight: a scroll area around it, or its window, cuts all of it away, or half
// of it (80 px of a tall or wide one).
bool outOfSight(const QWidget* w);

// Puts the Tab order of the controls inside `root` in reading order: the order in which its
// layouts place them, depth first, a control before the controls inside it. Qt orders by creation,
// so rows made again after the rest of a screen would otherwise come last, after the controls of
// the sections below them. A compound control (a list, a table, a combo box) keeps its own order.
void orderByLayout(QWidget* root);
// Keeps the Tab order inside `root` in reading order from now on: whenever a widget is made under
// it (rows made again, a panel opened), the order is made again on the next turn of the event
// loop. Screens that rebuild their rows call it once, on their root.
void keepReadingOrder(QWidget* root);

// The keyboard inside a widget that paints several controls a click operates (the sector badges of
// the map, the sector blocks of the corner ruler): the widget is one stop of the window's Tab
// round, and Tab and Shift+Tab walk its pieces before they leave it, as they would walk buttons.
// The widget keeps one of these, feeds it its focus events and Tab, draws the ring round the
// current piece and acts on it with Return or Space.
class Pieces {
public:
    // The piece with the keyboard, or -1 while the widget has no focus or no pieces.
    int current(bool focused, int count) const;
    // The focus arrived: Tab starts at the first piece, Shift+Tab at the last; otherwise (a click,
    // a popup closing) the piece stays, kept inside `count`.
    void focusIn(Qt::FocusReason reason, int count);
    // Tab (next) or Shift+Tab inside `owner`: the next piece, or at the end on to the next
    // control through `leave` (the widget's own QWidget::focusNextPrevChild); when `owner` is the
    // only control of its window the round goes on from its other end.
    bool tab(QWidget* owner, bool next, int count, const std::function<bool(bool)>& leave);
    // Another piece chosen (a click on it, an arrow key).
    void set(int piece, int count);

private:
    int m_current = 0;
};

}  // namespace zavora::Focus
