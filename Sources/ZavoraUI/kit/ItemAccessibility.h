// The accessible objects of the items of lists, tables and trees. Qt's own items say they are
// focused whenever they are their view's current item, with the keyboard in the view or not, so a
// screen reader hears a list the user has left as still focused. These read the same items (name,
// role, extents, selection) and say an item is focused only while its view has the keyboard.
#pragma once

namespace zavora::ItemAccessibility {

// Puts these objects in place of Qt's for QTableView, QListView and QTreeView and the classes
// built on them (a class with a factory of its own keeps it). Call once the application exists:
// a factory installed later is asked first.
void install();

}  // namespace zavora::ItemAccessibility
