// The yardstick of the start-up bench: a bare Qt Widgets program showing a window of the
// program's size. Prints the monotonic time of its first paint and exits.

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

class FirstPaint : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("painted %lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    FirstPaint window;
    window.resize(1180, 820);
    window.show();
    return application.exec();
}
