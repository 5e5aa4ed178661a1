#pragma once

#include "app/groups/group_lesson.h"
#include "app/routing.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>
#include <optional>

class CalendarGridCard;
class CalendarTextLine;
class HoverButton;
class QLabel;

// Display data of one of the user's groups, filled by the shell from its groups controller.
struct CalendarGroupMeta {
    QString name;
    QColor color;
    QString level;
    QString tutorName;
    qint64 enrolledCount = 0;
};

// Keyed by group id.
using CalendarGroupMetaMap = QMap<QString, CalendarGroupMeta>;

// The rules the calendar page and its grids share. Dates are calendar dates throughout:
// stepping a QDate never lands on the wrong day when a clock change shortens or lengthens one.
namespace calendar_page {

// Lessons by their stored date text, cancelled ones left out, each day in time-text order.
using LessonsByDay = QHash<QString, QList<GroupLesson>>;

// The scheduled lesson with the earliest start among those whose end lies after now (the
// first in list order on a tie); a running lesson stays next-up until it ends.
std::optional<GroupLesson> nextUp(const QList<GroupLesson>& lessons, const QDateTime& now);
LessonsByDay byDay(const QList<GroupLesson>& lessons);
// The day's lessons as held, not a copy: a lesson keeps the times it has worked out, which a
// copy would work out again on every rebuild.
const QList<GroupLesson>& lessonsOn(const LessonsByDay& lessonsByDay, const QString& key);
// "yyyy-mm-dd", as lessons store their date.
QString dateKey(const QDate& date);
QDate mondayOf(const QDate& date);
// The 1st of the month `monthOffset` months from today's, carried into the year.
QDate shownMonth(const QDate& today, int monthOffset);
// Whole Monday-to-Sunday weeks around the shown month (4 to 6 of them).
QList<QDate> monthDays(const QDate& today, int monthOffset);
// Monday to Sunday of the week `weekOffset` weeks from today's.
QList<QDate> weekDays(const QDate& today, int weekOffset);

// The current language is Georgian.
bool isGeorgian();
// A stored "HH:MM" as shown: unchanged in Georgian, else on the 12-hour clock ("6:00 PM").
QString fmtTime(const QString& storedTime, bool ka);
QString wdShort(const QDate& date);
QString moShort(const QDate& date);
QString moFull(const QDate& date);
// "Today", "Tomorrow", else the short weekday name.
QString relativeDay(const QDate& today, const QDate& date);

std::optional<CalendarGroupMeta> metaOf(const GroupLesson& lesson, const CalendarGroupMetaMap& groupMeta);
// The group's colour from its meta, else from the lesson's own colour name.
QColor colorOf(const GroupLesson& lesson, const CalendarGroupMetaMap& groupMeta);

// The line under the greeting: lessons and groups (or tutors) of the shown month, and when
// the next lesson comes. `next` is `nextUp` of the same lessons.
QString summaryLine(const QList<GroupLesson>& lessons, const std::optional<GroupLesson>& next,
                    const CalendarGroupMetaMap& groupMeta, bool isTutor, const QDateTime& now, int monthOffset,
                    bool ka);

// What the next-up banner reads. `clock` and `meridiem` are the start time split for a large
// clock and a small "AM"/"PM"; in Georgian `meridiem` is empty.
struct BannerLines {
    QString dateLine;
    QString clock;
    QString meridiem;
    QString title;
    QString meta;
};
BannerLines bannerLines(const GroupLesson& lesson, const CalendarGroupMetaMap& groupMeta, bool isTutor,
                        const QDateTime& now, bool ka);

}  // namespace calendar_page

// The view and the offsets the user moved to; they survive new data from the shell.
struct CalendarPageState {
    bool monthView = true;
    int monthOffset = 0;
    int weekOffset = 0;
};

// The shell's first page: greeting and summary, toolbar, the next-up banner with its
// join-now control, and the card with the month or week grid. It only reads, and runs no
// timers: it reads "now" each time it rebuilds.
class CalendarPage : public QWidget {
    Q_OBJECT

public:
    CalendarPage(bool isTutor, const QString& firstName, QList<GroupLesson> lessons, CalendarGroupMetaMap groupMeta,
                 OpenLobbyFn openLobby, QWidget* parent = nullptr);

    // New data from the shell's controllers; the view and offsets stay as they are.
    void setContent(bool isTutor, const QString& firstName, QList<GroupLesson> lessons,
                    CalendarGroupMetaMap groupMeta);

    const CalendarPageState& state() const { return pageState; }

    // The toolbar's actions.
    void showPrevious();
    void showNext();
    void showToday();
    void setMonthView(bool monthView);

private:
    QWidget* buildHeader();
    QWidget* buildBanner();
    HoverButton* buildSegment(bool month);
    void rebuild();

    bool isTutor;
    QString firstName;
    QList<GroupLesson> lessons;
    // Sorted once per new list of lessons, not on every move through the calendar.
    calendar_page::LessonsByDay lessonsByDay;
    CalendarGroupMetaMap groupMeta;
    OpenLobbyFn openLobby;
    CalendarPageState pageState;
    // The lesson the join-now control opens, as of the last rebuild.
    QString joinLessonId;

    CalendarTextLine* greeting = nullptr;
    QLabel* summary = nullptr;
    QLabel* todayLabel = nullptr;
    HoverButton* monthSegment = nullptr;
    HoverButton* weekSegment = nullptr;
    QWidget* banner = nullptr;
    QLabel* bannerDate = nullptr;
    QLabel* bannerClock = nullptr;
    QLabel* bannerMeridiem = nullptr;
    CalendarTextLine* bannerTitle = nullptr;
    CalendarTextLine* bannerMeta = nullptr;
    HoverButton* joinNow = nullptr;
    QLabel* joinNowLabel = nullptr;
    CalendarGridCard* card = nullptr;
};
