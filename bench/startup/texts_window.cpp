// The floor under the signed-in first screen: the bare program's window, but drawing the
// texts the calendar screen draws (the sidebar's, the header's, the banner's, the month grid's
// and its chips', and their icons) in the same fonts: the program's own font files
// registered, each text style (family with the same fallbacks, pixel size, weight, shaping
// or not) set up and drawn once. Prints the monotonic time of its first paint and exits.

#include "bench/startup/texts_floor.h"

namespace {

using texts_floor::Text;

// The styles the sidebar and the month calendar are drawn with, with a text of each.
const Text texts[] = {
    // The sidebar: its rows (the selected one bolder), the plan and the user.
    {"Google Sans", 14, 600, true, "Calendar"},
    {"Google Sans", 14, 500, true, "Messages"},
    {"Google Sans", 13, 600, true, "MAIN MENU"},
    {"Google Sans", 12, 400, true, "Opens on the web"},
    {"Mivora Inter", 12, 600, true, "3"},
    // The header, the view switch and the next-lesson banner.
    {"Google Sans", 26, 600, true, "Good morning, Nino"},
    {"Mivora Inter", 14, 400, true, "12 lessons · 3 groups · next tomorrow, 4:00 pm"},
    {"Mivora Inter", 13, 600, true, "Today Month Week"},
    {"Mivora Inter", 12, 600, true, "Tue, 18 Dec PM"},
    {"Google Sans", 24, 600, true, "4:00"},
    {"Google Sans", 17, 600, true, "Algebra II"},
    {"Mivora Inter", 13, 400, true, "60 minutes · 3 students · B2"},
    {"Mivora Inter", 14, 600, true, "Join now"},
    // The month grid's card: its title, legend, day names and numbers, and lesson chips.
    {"Google Sans", 18, 600, true, "December 2026"},
    {"Mivora Inter", 12, 500, true, "Algebra II Physics Chemistry"},
    {"Mivora Inter", 12, 600, true, "MON TUE WED THU FRI SAT SUN"},
    {"Mivora Inter", 13, 600, true, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31"},
    {"Mivora Inter", 11, 600, true, "+2 more"},
    {"Mivora Inter", 10, 600, true, "Today"},
    {"Mivora Inter", 11, 600, false, "4:00 PM"},
    {"Mivora Inter", 12, 500, false, "Algebra II"},
};

// The icon font's sizes on the same screen (the sidebar's rows and links, the banner, the
// header's arrows).
const int iconSizes[] = {18, 14, 12, 20};

class FirstPaint : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        texts_floor::drawIcons(painter, iconSizes, texts_floor::drawTexts(painter, texts, 0));
        first_paint::report();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    first_paint::useOffscreenUnlessChosen();
    QApplication application(argc, argv);
    if (!texts_floor::registerFonts({"GoogleSans_400Regular.ttf", "GoogleSans_500Medium.ttf",
                                     "GoogleSans_600SemiBold.ttf", "Inter-Regular.ttf", "Inter-Medium.ttf",
                                     "Inter-SemiBold.ttf", "lucide.ttf"}))
        return 1;
    FirstPaint window;
    return first_paint::showAndRun(window);
}
