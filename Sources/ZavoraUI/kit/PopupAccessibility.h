// What a screen reader sees of the program's popups (a popover, a menu opened from a button).
// Qt leaves popup windows out of the application's accessibility tree, so an assistive tool that
// walks the tree finds neither a shown popover nor its search field, and the application's focus
// object stays on the window under it. Here the application's accessible object lists the shown
// popups after its windows and hands the focus to the open one; a popover reads as a dialog
// named after the control that opened it (or its own accessible name).
//
// The same factory keeps a widget that hands its focus on to a focus proxy from claiming the focus
// of that proxy: Qt makes a dialog's row of buttons (QDialogButtonBox, as in every alert) pass it
// to its first button and a scrolled field's viewport (the notes) to the field, and reads both as
// focused beside the control that has it, so a screen reader found two controls with the focus;
// the program's own widgets that hand the focus to a field inside (the session picker) did the
// same. They read as focused only when they hold the focus themselves.
//
// The application's object is made once, when a tool first asks for it: the replacement is
// installed as the program starts (a start-up function of this file, linked with the popovers).
#pragma once

class QWidget;

namespace zavora::PopupAccessibility {

// Installs the factory of the replacements, in front of every factory installed before it (again
// when called again; no effect on objects already made without it).
void install();

// Reads `popup` (a popup frame) as a dialog named `name` unless it has an accessible name.
void nameAfter(QWidget* popup, const QWidget* anchor);

}  // namespace zavora::PopupAccessibility
