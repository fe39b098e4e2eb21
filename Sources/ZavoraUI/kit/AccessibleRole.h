// The role a screen reader reads a hand-drawn control by. A widget drawn by the program (a sidebar
// row, a channel row, a category header) reads as a bare "filler" over the accessibility bus; one
// given a role here reads as that (a list item, a check box, a heading), with its accessible name,
// description and place as Qt reports them, and, where `setChecked` or `setSelected` say so, its
// checked or selected state.
#pragma once

#include <QAccessible>

class QWidget;

namespace zavora::AccessibleRole {

// Called before anything else tells the bus of `w` (its accessible name): Qt makes a widget's
// accessible object on the first change told, and keeps it.
void set(QWidget* w, QAccessible::Role role);
// Whether `w` was given a role here.
bool isSet(const QWidget* w);
// The checked state `w` reports from now on (a check box row), told to the bus when it changes.
void setChecked(QWidget* w, bool checked);
// The selected state `w` reports from now on (the chosen row of a sidebar).
void setSelected(QWidget* w, bool selected);

}  // namespace zavora::AccessibleRole
