// The floor under the signed-out first screen: the bare program's window drawing what the
// welcome screen's first frame draws, as cheaply as a program can: its text styles (the
// slide's and the buttons') in the program's fonts, and its pictures (the background, the
// first slide's and the buttons' icons) at the sizes they are drawn, each decoded from the
// shipped file on a thread of its own while the fonts are set up, since any program showing
// them decodes them. Prints the monotonic time of its first paint and exits.

#include "bench/startup/texts_floor.h"

#include <QImage>
#include <future>
#include <vector>

namespace {

using texts_floor::Text;

const Text texts[] = {
    {"Google Sans", 24, 600, true, "Find the tutor and the group that fit you"},
    {"Google Sans", 17, 600, true, "Sign in"},
    {"Google Sans", 17, 600, true, "Create an account"},
};

// Each picture with the logical size the welcome screen draws it at in the program's window
// (the background covers it).
struct Picture {
    const char* file;
    QSize drawn;
};

const Picture pictures[] = {
    {"splash-bg.png", QSize(1193, 820)},
    {"splash-eyes.png", QSize(270, 270)},
    {"splash-ic-login.png", QSize(22, 22)},
    {"splash-ic-register.png", QSize(22, 22)},
};

QImage decoded(const char* file)
{
    QImage image(QStringLiteral(MIVORA_DATA_DIR "/assets/images/") + QLatin1String(file));
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

class FirstPaint : public QWidget {
public:
    std::vector<std::future<QImage>> decoding;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(rect(), Qt::darkBlue);
        for (std::size_t i = 0; i < decoding.size(); ++i) {
            const QImage image = decoding[i].get();
            if (image.isNull()) {
                std::fprintf(stderr, "picture could not be read: %s\n", pictures[i].file);
                QCoreApplication::exit(1);
                return;
            }
            painter.drawImage(QRectF(QPointF(0, 0), pictures[i].drawn), image);
        }
        painter.setPen(Qt::white);
        texts_floor::drawTexts(painter, texts, 0);
        first_paint::report();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    first_paint::useOffscreenUnlessChosen();
    QApplication application(argc, argv);
    FirstPaint window;
    for (const Picture& picture : pictures)
        window.decoding.push_back(std::async(std::launch::async, decoded, picture.file));
    if (!texts_floor::registerFonts({"GoogleSans_600SemiBold.ttf"}))
        return 1;
    return first_paint::showAndRun(window);
}
