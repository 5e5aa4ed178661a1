#include "app/groups/group_lesson.h"

#include "app/groups/document_readers.h"
#include "app/groups/group_colours.h"
#include "platform/system/local_zone.h"

#include <QStringList>
#include <limits>

using namespace groups;

namespace {

constexpr qint64 defaultDurationMinutes = 60;
constexpr qint64 minutesPerDay = 24 * 60;

// Plain decimal digits with an optional sign; anything else, or a value beyond int, fails.
std::optional<int> parsePart(const QString& text)
{
    const qsizetype digitsFrom = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == digitsFrom)
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The instant a wall-clock time names in the local zone, decided the same way every time.
// A time inside the spring-forward gap moves forward by the gap's length; a time in the
// repeated autumn hour takes the earlier of its two instants. (Qt leaves the first invalid
// and resolves the second by whichever conversion the process happened to do before.)
std::optional<qint64> localInstant(QDate date, QTime time)
{
    const QDateTime asUtc(date, time, Qt::UTC);
    if (!asUtc.isValid())
        return std::nullopt;
    const qint64 wallClock = asUtc.toMSecsSinceEpoch();
    auto offsetAt = [](qint64 instant) { return qint64(platform::localOffsetAt(instant)) * 1000; };
    // Clocks change at most once within a day either side of any wall-clock time.
    constexpr qint64 day = 24 * 3600 * 1000;
    const qint64 offsetBefore = offsetAt(wallClock - day);
    const qint64 offsetAfter = offsetAt(wallClock + day);
    std::optional<qint64> instant;
    for (const qint64 offset : {offsetBefore, offsetAfter}) {
        const qint64 candidate = wallClock - offset;
        if (offsetAt(candidate) == offset && (!instant || candidate < *instant))
            instant = candidate;
    }
    // Neither offset holds there: the time lies in a gap, and the offset before it moves
    // the time forward by the gap's length.
    return instant.value_or(wallClock - offsetBefore);
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The local date and time from fields that may lie outside their ranges, rolled over
// by calendar dates (so a daylight-saving day is neither repeated nor skipped).
std::optional<qint64> rolledOver(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute)
{
    const qint64 monthIndex = month - 1;
    const qint64 years = year + floorDiv(monthIndex, 12);
    const qint64 monthOfYear = monthIndex - floorDiv(monthIndex, 12) * 12 + 1;
    if (years < std::numeric_limits<int>::min() || years > std::numeric_limits<int>::max())
        return std::nullopt;
    const QDate firstOfMonth(static_cast<int>(years), static_cast<int>(monthOfYear), 1);
    const qint64 minutes = hour * 60 + minute;
    const qint64 dayOffset = floorDiv(minutes, minutesPerDay);
    const qint64 minuteOfDay = minutes - dayOffset * minutesPerDay;
    const QDate date = firstOfMonth.addDays(day - 1 + dayOffset);
    if (!date.isValid())
        return std::nullopt;
    return localInstant(date, QTime(static_cast<int>(minuteOfDay / 60), static_cast<int>(minuteOfDay % 60)));
}

std::optional<qint64> startOf(const QString& scheduledDate, const QString& scheduledTime)
{
    const QStringList dateParts = scheduledDate.split(QLatin1Char('-'));
    const QStringList timeParts = scheduledTime.split(QLatin1Char(':'));
    if (dateParts.size() != 3 || timeParts.size() != 2)
        return std::nullopt;
    const auto year = parsePart(dateParts[0]);
    const auto month = parsePart(dateParts[1]);
    const auto day = parsePart(dateParts[2]);
    const auto hour = parsePart(timeParts[0]);
    const auto minute = parsePart(timeParts[1]);
    if (!year || !month || !day || !hour || !minute)
        return std::nullopt;
    return rolledOver(*year, *month, *day, *hour, *minute);
}

std::optional<GroupLesson::Times> timesOf(const QString& scheduledDate, const QString& scheduledTime, qint64 duration)
{
    const std::optional<qint64> start = startOf(scheduledDate, scheduledTime);
    if (!start)
        return std::nullopt;
    GroupLesson::Times times;
    times.startMSecs = *start;
    constexpr qint64 msPerDay = minutesPerDay * 60'000;
    const qint64 local = *start + qint64(platform::localOffsetAt(*start)) * 1000;
    const qint64 days = floorDiv(local, msPerDay);
    times.startDay = QDate::fromJulianDay(QDate(1970, 1, 1).toJulianDay() + days);
    times.startMinute = int((local - days * msPerDay) / 60'000);
    const qint64 minutes = duration > 0 ? duration : defaultDurationMinutes;
    qint64 milliseconds = 0;
    qint64 end = 0;
    if (!qMulOverflow(minutes, qint64(60'000), &milliseconds) && !qAddOverflow(*start, milliseconds, &end)
        && QDateTime::fromMSecsSinceEpoch(end, Qt::UTC).isValid())
        times.endMSecs = end;
    return times;
}

}  // namespace

struct GroupLesson::KeptTimes {
    QString scheduledDate;
    QString scheduledTime;
    qint64 duration = 0;
    size_t zone = 0;
    std::optional<Times> times;
};

GroupLesson GroupLesson::fromDoc(const QString& id, const cloud::ValueMap& data)
{
    GroupLesson lesson;
    lesson.id = id;
    lesson.groupId = _asText(_field(data, QStringLiteral("groupId")));
    lesson.groupName = _asText(_field(data, QStringLiteral("groupName")));
    lesson.colour = _asText(_field(data, QStringLiteral("colour")));
    lesson.title = _asText(_field(data, QStringLiteral("title")));
    lesson.seq = _asInt(_field(data, QStringLiteral("seq")));
    lesson.scheduledDate = _asText(_field(data, QStringLiteral("scheduledDate")));
    lesson.scheduledTime = _asText(_field(data, QStringLiteral("scheduledTime")));
    lesson.duration = _asInt(_field(data, QStringLiteral("duration")));
    lesson.status = _asText(_field(data, QStringLiteral("status")));
    lesson.tutor = _asText(_field(data, QStringLiteral("tutor")));
    lesson.roomName = _asText(_field(data, QStringLiteral("roomName")));
    return lesson;
}

std::optional<GroupLesson::Times> GroupLesson::times() const
{
    if (!kept || kept->duration != duration || kept->scheduledDate != scheduledDate
        || kept->scheduledTime != scheduledTime || kept->zone != platform::localZoneStamp()) {
        std::optional<Times> worked = timesOf(scheduledDate, scheduledTime, duration);
        kept = std::make_shared<const KeptTimes>(
            KeptTimes{scheduledDate, scheduledTime, duration, platform::localZoneStamp(), std::move(worked)});
    }
    return kept->times;
}

std::optional<QDateTime> GroupLesson::startsAt() const
{
    const std::optional<Times> worked = times();
    if (!worked)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(worked->startMSecs, Qt::LocalTime);
}

std::optional<QDateTime> GroupLesson::endsAt() const
{
    const std::optional<Times> worked = times();
    if (!worked || !worked->endMSecs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*worked->endMSecs, Qt::LocalTime);
}

bool GroupLesson::isLiveAt(const QDateTime& now) const
{
    if (status != QLatin1String("scheduled"))
        return false;
    const std::optional<Times> worked = times();
    const qint64 nowMSecs = now.toMSecsSinceEpoch();
    return worked && worked->endMSecs && worked->startMSecs <= nowMSecs && nowMSecs < *worked->endMSecs;
}

bool GroupLesson::isUpcomingAt(const QDateTime& now) const
{
    if (status != QLatin1String("scheduled"))
        return false;
    const std::optional<Times> worked = times();
    return worked && worked->endMSecs && now.toMSecsSinceEpoch() < *worked->endMSecs;
}

QColor GroupLesson::color() const
{
    return colourFor(colour);
}

QString GroupLesson::sortKey() const
{
    return scheduledDate + QLatin1Char(' ') + scheduledTime;
}
