#include "app/groups/group_lesson.h"
#include "app/screens/shell/calendar_grid_card.h"
#include "app/screens/shell/calendar_grid_rules.h"
#include "app/screens/shell/calendar_page.h"
#include "app/theme/fonts.h"
#include "platform/i18n/translator.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace calendar_page;

namespace {

constexpr int lessonCount = 300;
const QDateTime now(QDate(2024, 5, 15), QTime(10, 0));
const QStringList colours{"orange", "coral", "purple", "green", "blue", "peach", "taupe", "yellow", "violet", "teal"};

// 300 lessons of ten groups spread over `days`, in the stored order (by date and time).
QList<GroupLesson> lessonsOver(const QList<QDate>& days)
{
    QList<GroupLesson> lessons;
    for (int i = 0; i < lessonCount; ++i) {
        GroupLesson lesson;
        lesson.id = QStringLiteral("l%1").arg(i);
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

// One frame: the card takes a new build of the page's state, lays out and paints.
void frames(benchmark::State& state, bool monthView)
{
    const QList<QDate> days = monthView ? monthDays(now.date(), 0) : weekDays(now.date(), 0);
    const QList<GroupLesson> lessons = lessonsOver(days);
    CalendarGroupMetaMap meta;
    for (int g = 0; g < 10; ++g)
        meta.insert(QStringLiteral("g%1").arg(g), {QStringLiteral("Group %1").arg(g), QColor(Qt::darkCyan), "B1", "Nino", 8});

    CalendarGridCard card;
    card.resize(1180, 820);
    QImage frame(card.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const LessonsByDay byDate = byDay(lessons);
        const std::optional<GroupLesson> next = nextUp(lessons, now);
        const QString title =
            monthView ? calendar_grids::monthTitle(shownMonth(now.date(), 0)) : calendar_grids::weekTitle(days.first());
        card.setContent(title, calendar_grids::legend(days, byDate, meta), monthView,
                        calendarGridContent(days, shownMonth(now.date(), 0), byDate, next ? next->id : QString(), now,
                                            meta, false));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        frame.fill(Qt::transparent);
        card.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}

void monthGrid(benchmark::State& state)
{
    frames(state, true);
}

void weekGrid(benchmark::State& state)
{
    frames(state, false);
}

}  // namespace

BENCHMARK(monthGrid)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(weekGrid)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fonts::loadFonts(QStringLiteral(MIVORA_ASSETS_DIR "/fonts"));
    i18n::Translator::instance().init(QStringLiteral(MIVORA_ASSETS_DIR "/translations"), QLocale("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
