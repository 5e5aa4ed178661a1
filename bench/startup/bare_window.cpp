// The yardstick of the start-up bench: a bare Qt Widgets program showing a window of the
// program's size. Prints the monotonic time of its first paint and exits.

#include "bench/startup/first_paint.h"

namespace {

class FirstPaint : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { first_paint::report(); }
};

}  // namespace

int main(int argc, char** argv)
{
    first_paint::useOffscreenUnlessChosen();
    QApplication application(argc, argv);
    FirstPaint window;
    return first_paint::showAndRun(window);
}
