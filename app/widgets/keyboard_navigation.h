#pragma once

#include <QList>
#include <QWidget>
#include <functional>

// Keyboard use of the whole program, the same on every screen:
// - Tab and Shift+Tab move through the controls in reading order (a container's children
//   top to bottom, a row's left to right), wrapping at the ends;
// - while a layer (sheet, dialog, popover) is open, Tab stays inside the top one, Esc closes
//   it, and the focus returns to where it was before the layer opened;
// - a layer that opens puts the cursor in its first text field, else on its first control.
// A screen that adds a dialog registers it once with addLayer; the rest follows.
namespace keyboard {

// Installs the program-wide handling of Tab and Esc (once; later calls do nothing).
void install();

// Marks `layer` as a layer that takes the keyboard while it is visible, closed by `close`
// (which may hide or delete it). Registering installs the handling too.
void addLayer(QWidget* layer, std::function<void()> close);
// The visible layer on top in `window`, if any.
QWidget* topLayer(const QWidget* window);

// The last key or button the user pressed was a key: focus rings show only then, so a
// control that gets the focus while the mouse is in use draws none.
bool keyboardInUse();

// The controls Tab visits inside `scope`, in reading order.
QList<QWidget*> focusChain(QWidget* scope);
// Puts the focus on the first text field inside `scope`, else on its first control;
// returns false when there is neither.
bool focusFirstField(QWidget* scope);

// A part of a screen that rebuilds its controls keeps the keyboard on the control of the
// same name: read the name before the rebuild, give it back after (nothing when empty).
QString focusedName(const QWidget* part);
void refocus(QWidget* part, const QString& name);

}  // namespace keyboard
