#pragma once

class QWidget;

// Safe-area insets of the window a widget is in. The desktop window has none, and the program
// draws no window chrome of its own, so all of them are 0 here.
namespace common {

int topInset(const QWidget* context);
// The top inset plus the height of window chrome the program draws itself.
int chromeTopInset(const QWidget* context);
int bottomInset(const QWidget* context);

}  // namespace common
