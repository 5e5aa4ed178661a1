#pragma once

// What the start-up bench's yardsticks share: a window of the program's size, offscreen
// unless the environment chose a platform, whose first paint prints its monotonic time and
// ends the program.

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace first_paint {

inline void useOffscreenUnlessChosen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Called from the window's first paint.
inline void report()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("painted %lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

inline int showAndRun(QWidget& window)
{
    window.resize(1180, 820);
    window.show();
    return QApplication::exec();
}

}  // namespace first_paint
