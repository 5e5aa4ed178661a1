#include "app/widgets/insets.h"

namespace common {

namespace {
// Height of window chrome drawn by the program itself; the system draws the title bar here.
constexpr int ownChromeHeight = 0;
}  // namespace

int topInset(const QWidget*) { return 0; }

int chromeTopInset(const QWidget* context) { return topInset(context) + ownChromeHeight; }

int bottomInset(const QWidget*) { return 0; }

}  // namespace common
