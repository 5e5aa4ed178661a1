#pragma once

class QApplication;

namespace theme {

// The look of the whole program: a light palette derived from the brand blue, Inter with the
// Georgian fallback as the default font, white pages, and no press highlight of its own
// (the controls draw their own press feedback).
void applyApplicationTheme(QApplication& application);

}  // namespace theme
