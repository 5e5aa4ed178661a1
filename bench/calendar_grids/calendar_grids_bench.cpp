// The calendar card's month and week grids with 300 lessons at the default window size,
// offscreen, against the same elements drawn with plain QPainter calls, side by side:
// a repaint with nothing changed (an expose, a scroll, an animation frame around it), and
// a frame after new content (the page rebuilt, laid out and painted). Then the whole page
// moving to the next month or week and back, with 300 lessons in the two shown ranges, and
// with 2,700 more in the years before them. Median ms per frame.

#include "app/groups/group_lesson.h"
#include "app/screens/shell/calendar_grid_card.h"
#include "app/screens/shell/calendar_grid_rules.h"
#include "app/screens/shell/calendar_page.h"
#include "app/theme/fonts.h"
#include "bench/quick_mode.h"
#include "bench/side_by_side.h"
#include "platform/i18n/translator.h"
#include "platform/system/clock.h"
#include "platform/system/assets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

using namespace calendar_page;

namespace {

constexpr int lessonCount = 300;
const int rounds = bench::fullOrQuick(41, 1);
const QDateTime now(QDate(2024, 5, 15), QTime(10, 0));
const QStringList colours{"orange", "coral", "purple", "green", "blue", "peach", "taupe", "yellow", "violet", "teal"};
const QSize frameSize(1180, 820);

// `count` lessons of ten groups spread over `days`, in the stored order (by date and time).
QList<GroupLesson> lessonsOver(const QList<QDate>& days, int count = lessonCount, const QString& idPrefix = "l")
{
    QList<GroupLesson> lessons;
    for (int i = 0; i < count; ++i) {
        GroupLesson lesson;
        lesson.id = idPrefix + QString::number(i);
        lesson.groupId = QStringLiteral("g%1").arg(i % 10);
        lesson.groupName = QStringLiteral("Intermediate English conversation %1").arg(i % 10);
        lesson.colour = colours[i % 10];
        lesson.seq = i / 10 + 1;
        lesson.scheduledDate = dateKey(days[i % days.size()]);
        lesson.scheduledTime = QStringLiteral("%1:%2").arg(8 + i % 11, 2, 10, QChar('0')).arg((i % 4) * 15, 2, 10, QChar('0'));
        lesson.duration = 45 + (i % 3) * 30;
        lesson.status = i % 17 == 0 ? QStringLiteral("cancelled") : QStringLiteral("scheduled");
        lesson.roomName = QStringLiteral("room-%1").arg(i);
        lessons.append(lesson);
    }
    std::stable_sort(lessons.begin(), lessons.end(),
                     [](const GroupLesson& a, const GroupLesson& b) { return a.sortKey() < b.sortKey(); });
    return lessons;
}

struct Grid {
    bool monthView;
    QList<QDate> days;
    QList<GroupLesson> lessons;
    CalendarGroupMetaMap meta;
    CalendarGridCard card;
    QImage frame{frameSize, QImage::Format_ARGB32_Premultiplied};

    explicit Grid(bool monthView)
        : monthView(monthView)
        , days(monthView ? monthDays(now.date(), 0) : weekDays(now.date(), 0))
        , lessons(lessonsOver(days))
    {
        for (int g = 0; g < 10; ++g)
            meta.insert(QStringLiteral("g%1").arg(g), {QStringLiteral("Group %1").arg(g), QColor(Qt::darkCyan), "B1", "Nino", 8});
        card.resize(frameSize);
        rebuild();
        paint();
    }

    // What the calendar page does when its lessons change.
    void rebuild()
    {
        const LessonsByDay byDate = byDay(lessons);
        const std::optional<GroupLesson> next = nextUp(lessons, now);
        const QString title =
            monthView ? calendar_grids::monthTitle(shownMonth(now.date(), 0)) : calendar_grids::weekTitle(days.first());
        card.setContent(title, calendar_grids::legend(days, byDate, meta), monthView,
                        calendarGridContent(days, shownMonth(now.date(), 0), byDate, next ? next->id : QString(), now,
                                            meta, false));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    void paint()
    {
        frame.fill(Qt::transparent);
        card.render(&frame);
    }

    // The yardstick: every element drawn straight with QPainter, nothing kept.
    void paintPlain()
    {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font;
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        const LessonsByDay byDate = byDay(lessons);
        const auto chip = [&](const QRectF& box, const GroupLesson& lesson) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(230, 240, 250));
            painter.drawRoundedRect(box, 6, 6);
            painter.fillRect(QRectF(box.left() + 2, box.top() + 3, 3, box.height() - 6), lesson.color());
            painter.setPen(Qt::black);
            painter.drawText(box.adjusted(9, 2, -6, 0), Qt::AlignLeft | Qt::AlignTop, lesson.scheduledTime);
            painter.drawText(box.adjusted(9, 14, -6, 0), Qt::AlignLeft | Qt::AlignTop,
                             metrics.elidedText(lesson.groupName, Qt::ElideRight, box.width() - 15));
        };
        const qreal columnWidth = frameSize.width() / 7.0;
        if (monthView) {
            const qreal rowHeight = (frameSize.height() - 30.0) / (days.size() / 7);
            for (int i = 0; i < days.size(); ++i) {
                const QRectF cell((i % 7) * columnWidth, 30 + (i / 7) * rowHeight, columnWidth, rowHeight);
                painter.setPen(Qt::black);
                painter.drawText(cell.adjusted(8, 4, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(days[i].day()));
                const QList<GroupLesson> ofDay = byDate.value(dateKey(days[i]));
                for (int c = 0; c < qMin(3, int(ofDay.size())); ++c)
                    chip(QRectF(cell.left() + 4, cell.top() + 24 + c * 30, cell.width() - 8, 28), ofDay[c]);
                if (ofDay.size() > 3)
                    painter.drawText(cell.adjusted(8, 114, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                                     QStringLiteral("+%1 more").arg(ofDay.size() - 3));
                painter.setPen(QColor(220, 220, 220));
                painter.drawRect(cell);
            }
        } else {
            for (int hour = 0; hour < 24; ++hour) {
                painter.setPen(Qt::gray);
                painter.drawText(QRectF(0, 52 + hour * 56, 48, 16), Qt::AlignRight, QStringLiteral("%1:00").arg(hour));
                painter.drawLine(QPointF(56, 52 + hour * 56), QPointF(frameSize.width(), 52 + hour * 56));
            }
            for (int column = 0; column < 7; ++column) {
                const qreal x = 56 + column * (frameSize.width() - 56) / 7.0;
                for (const GroupLesson& lesson : byDate.value(dateKey(days[column]))) {
                    const QTime start = QTime::fromString(lesson.scheduledTime, QStringLiteral("HH:mm"));
                    chip(QRectF(x + 2, 52 + (start.hour() - 8) * 56 + start.minute() * 56 / 60.0,
                                (frameSize.width() - 56) / 7.0 - 4, lesson.duration * 56 / 60.0 - 2),
                         lesson);
                }
            }
        }
    }
};

double timed(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

void measure(const char* name, bool monthView)
{
    Grid grid(monthView);
    const QByteArray repaint = QByteArray(name) + " grid, 300 lessons, one frame (content unchanged)";
    bench::report(repaint.constData(),
                  bench::sideBySide(rounds, [&] { return timed([&] { grid.paint(); }); },
                                    [&] { return timed([&] { grid.paintPlain(); }); }),
                  "ms", "the same elements drawn with plain QPainter", "< 4 ms");
    const QByteArray rebuild = QByteArray(name) + " grid, 300 lessons, frame after new lessons (rebuild, layout, paint)";
    bench::report(rebuild.constData(),
                  bench::sideBySide(rounds, [&] { return timed([&] { grid.rebuild(); grid.paint(); }); },
                                    [&] { return timed([&] { grid.paintPlain(); }); }),
                  "ms", "the same elements drawn with plain QPainter", "no goal; on data changes only");
}

// The page moving between this month (or week) and the next, as the toolbar's arrows do,
// each move rebuilt, laid out and drawn; `earlier` more lessons lie in the years before.
double navigationFrame(bool monthView, int earlier)
{
    const platform::ManualClock clock(now);
    platform::setClock(&clock);
    QList<QDate> shown = monthView ? monthDays(now.date(), 0) + monthDays(now.date(), 1)
                                   : weekDays(now.date(), 0) + weekDays(now.date(), 1);
    QList<QDate> before;
    for (QDate day = now.date().addYears(-9); day < shown.first(); day = day.addDays(1))
        before.append(day);
    QList<GroupLesson> lessons = lessonsOver(before, earlier, QStringLiteral("old")) + lessonsOver(shown);
    CalendarGroupMetaMap meta;
    for (int g = 0; g < 10; ++g)
        meta.insert(QStringLiteral("g%1").arg(g), {QStringLiteral("Group %1").arg(g), QColor(Qt::darkCyan), "B1", "Nino", 8});
    CalendarPage page(true, QStringLiteral("Nino"), lessons, meta, nullptr);
    page.resize(frameSize);
    page.setMonthView(monthView);
    QImage frame(frameSize, QImage::Format_ARGB32_Premultiplied);
    const auto move = [&](int step) {
        return timed([&] {
            if (step > 0)
                page.showNext();
            else
                page.showPrevious();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            frame.fill(Qt::transparent);
            page.render(&frame);
        });
    };
    QList<double> frames;
    for (int i = 0; i < rounds; ++i) {
        frames.append(move(1));
        frames.append(move(-1));
    }
    platform::setClock(nullptr);
    return bench::median(frames);
}

void measureNavigation(const char* name, bool monthView)
{
    Grid plain(monthView);
    const auto against = [&](int earlier) {
        const double ours = navigationFrame(monthView, earlier);
        QList<double> baseline;
        for (int i = 0; i < rounds; ++i)
            baseline.append(timed([&] { plain.paintPlain(); }));
        return bench::Pair{ours, bench::median(baseline)};
    };
    // In turn, so that a drift of the machine touches both counts alike.
    QList<double> few;
    QList<double> many;
    QList<double> plainFew;
    QList<double> plainMany;
    for (int i = 0; i < bench::fullOrQuick(5, 1); ++i) {
        const bench::Pair a = against(0);
        const bench::Pair b = against(3000 - lessonCount);
        few.append(a.ours);
        plainFew.append(a.baseline);
        many.append(b.ours);
        plainMany.append(b.baseline);
    }
    const QByteArray withFew = QByteArray(name) + " navigation, 300 lessons, frame per move (rebuild, layout, paint)";
    bench::report(withFew.constData(), {bench::median(few), bench::median(plainFew)}, "ms",
                  "plain QPainter grid of the shown range", "< 4 ms");
    const QByteArray withMany = QByteArray(name) + " navigation, 3,000 lessons (300 in the shown ranges), frame per move";
    bench::report(withMany.constData(), {bench::median(many), bench::median(plainMany)}, "ms",
                  "plain QPainter grid of the shown range", "< 4 ms");
    const QByteArray scale = QByteArray(name) + " navigation, 3,000 lessons against 300";
    bench::report(scale.constData(), {bench::median(many), bench::median(few)}, "ms", "300 lessons", "within 1.2x");
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fonts::loadFonts(platform::assetsDir() + QStringLiteral("/fonts"));
    i18n::Translator::instance().init(platform::assetsDir() + QStringLiteral("/translations"), QLocale("en"));
    measure("month", true);
    measure("week", false);
    measureNavigation("month", true);
    measureNavigation("week", false);
    return 0;
}
