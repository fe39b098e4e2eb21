// What the keyboard tests look at, in one place: whether the control with the focus can be seen,
// whether pressing it would sign out or destroy something, how plainly it shows that it has the
// focus, which controls of a window take a click, and a round of Tab presses over a window.
//
// The judgements are the tests' own, written from what a user sees (the picture of the window,
// the titles on the buttons), not from the code that moves the focus. A program takes them by
// adding Keyboard.cpp to its sources (its test.cmake); they need Qt Widgets and QtTest only.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace keyboard {

// Lets posted events, deferred deletions and queued calls run.
void settle(int turns = 4);

// Whether `w` can be seen: shown, and at least half of it (80 px of a tall one) inside its window
// and every widget around it, so a row scrolled out of a list or a button past the window's edge
// is not.
bool seen(const QWidget* w);

// Whether pressing `w` signs out or destroys something: its title or accessible name begins with
// "Sair", "Excluir", "Remover" or "Apagar".
bool destructive(const QWidget* w);

// `w` described for a failure message: its class, its title or accessible name, and its tooltip.
std::string describe(const QWidget* w);

// Whether `w` is `inside` or one of its descendants.
bool within(const QWidget* w, const QWidget* inside);

// How thick the mark of the focus on `w` is, in pixels: the picture of the window around `w` with
// and without the focus is compared, and across the middle of each side of what changed the
// changed pixels are counted inwards from its edge (each by how much it changed, against the
// strongest change, since anti-aliasing spreads a line over two pixels); the thickest side counts.
// A ring of 2 px measures 1.5 to 2 (drawn across a pixel's edge it covers one and two halves), a
// hairline about 1, a change too faint to see 0. The focus is
// taken away for the comparison and given back.
double markThickness(QWidget* w);
constexpr double leastMark = 1.4;

// Painted pieces that a click operates inside one widget (the sector badges of a map, the blocks
// of a ruler): how many there are and which one the keyboard is on (-1: none). A test registers
// the widgets it knows of; `clickable` and `tabRound` then count each piece as a control of its
// own.
struct Pieces {
    std::function<int(QWidget*)> count;  // 0 when `w` is not of the kind
    std::function<int(QWidget*)> current;
};
void addPieces(Pieces pieces);
int pieceCount(QWidget* w);
int currentPiece(QWidget* w);

// A control, or one painted piece of it.
struct Stop {
    QWidget* widget = nullptr;
    int piece = -1;
    bool operator==(const Stop& o) const { return widget == o.widget && piece == o.piece; }
};

// The enabled, shown controls of `root`'s window inside `root` that a click operates: buttons,
// fields, lists and tables, sliders, and custom controls that take the focus on a click, each
// painted piece counted apart. Pieces inside another control (a combo box's field, a table's
// editor, a scroll bar) are not counted.
QList<Stop> clickable(QWidget* root);

// Presses Tab from before the first control of `root`'s window until the focus comes back to a
// stop already seen (or leaves `root`'s window, or stays put after 4 presses), calling `visit`
// at every stop with the focus on it. The stops, in order.
struct Round {
    QList<Stop> stops;
    bool closed = false;  // came back to its first stop
    QString stuck;        // a control that kept the Tab key
};
Round tabRound(QWidget* root, const std::function<void(const Stop&)>& visit = {}, int limit = 250);

// Whether `control` was reached by the round: a stop on it, inside it (a compound control's own
// field), on its focus proxy, on the chosen button of its exclusive group, or on the row of a
// list it belongs to (rows of one class side by side, one of which takes Tab: the arrows go to
// the others and into their buttons).
bool reached(const Round& round, const Stop& control);

}  // namespace keyboard
