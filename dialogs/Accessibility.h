// Screen-reader views of the controls that draw themselves.
//
// Qt describes ordinary widgets by itself; these controls paint their
// contents, so AccessibleFor gives their interfaces:
//
//   ProfileSelector  a combo box named as the widget ("Profile"); its value
//                    is the chosen item, it is expanded while its picker is
//                    open, and its one child is the picker
//   ProfilePicker    a pane with two lists: the categories, and every item of
//                    the category shown (all its pages, named after the
//                    category). Each entry is a list item named by its title
//                    and described by its second line; it is selected when it
//                    is the remembered choice and focused while it is hot.
//                    Items of other pages are offscreen.
//   SkinSlider       a slider whose value is its position; a value set by a
//                    screen reader moves it as the keyboard does
//
// The lists and entries are not objects: the pane's interface registers them
// with Qt's interface cache as they are asked for and deletes them with
// itself (the cache deletes the pane's interface with the pane). An entry is
// known by its id, so it stays valid while the pane turns pages and is
// invalid once its item is gone.
//
// InstallAccessibility() registers the factory; the program calls it at
// start-up, tests before reading the tree. Everything runs on the
// user-interface thread.
#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

namespace reel {

class ProfilePicker;

QAccessibleInterface* AccessibleFor(const QString& className, QObject* object);
void InstallAccessibility();

// Tells screen readers which entry of the open pane is hot (after the
// keyboard moved it); nothing when no reader listens.
void AnnounceHotEntry(ProfilePicker* picker);

}  // namespace reel
