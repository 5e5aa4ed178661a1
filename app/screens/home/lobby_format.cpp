#include "app/screens/home/lobby_format.h"

#include "platform/i18n/translator.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace lobby {

namespace {

const QColor amber = QColor::fromRgb(0xD9A03A);
const QColor green = QColor::fromRgb(0x2FBF5C);
const QColor grey = QColor::fromRgb(0x8E9399);
const QString dash = QStringLiteral("—");

// The first user-perceived character, so a letter with a combining mark or an emoji made of
// several code points stays whole.
QString firstGrapheme(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString toString(Access access)
{
    switch (access) {
    case Access::probing:
        return QStringLiteral("_Access.probing");
    case Access::ready:
        return QStringLiteral("_Access.ready");
    case Access::blocked:
        return QStringLiteral("_Access.blocked");
    }
    return {};
}

QString _fmtTime(const QDateTime& time)
{
    const QTime local = time.toLocalTime().time();
    return twoDigits(local.hour()) + QLatin1Char(':') + twoDigits(local.minute());
}

QString _range(const GroupLesson& lesson)
{
    const std::optional<QDateTime> start = lesson.startsAt();
    const std::optional<QDateTime> end = lesson.endsAt();
    if (!start || !end)
        return dash;
    return _fmtTime(*start) + QStringLiteral(" – ") + _fmtTime(*end);
}

QString _dayLabel(const std::optional<QDateTime>& date, const QDateTime& now)
{
    if (!date)
        return dash;
    const QDate day = date->toLocalTime().date();
    const qint64 d = now.toLocalTime().date().daysTo(day);
    if (d == 0)
        return i18n::tr(QStringLiteral("common.today"));
    if (d == 1)
        return i18n::tr(QStringLiteral("common.tomorrow"));
    static const char* const weekdays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    return i18n::tr(QStringLiteral("date.wdShort.") + QLatin1String(weekdays[day.dayOfWeek() - 1]))
        + QStringLiteral(" · ") + i18n::tr(QStringLiteral("date.moShort.") + QLatin1String(months[day.month() - 1]))
        + QLatin1Char(' ') + QString::number(day.day());
}

QString _initialsOf(const QString& name)
{
    const QStringList parts = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("?");
    QString initials = firstGrapheme(parts[0]);
    if (parts.size() > 1)
        initials += firstGrapheme(parts[1]);
    return initials.toUpper();
}

QString _initialOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("T");
    return firstGrapheme(trimmed).toUpper();
}

StatusPill _statusPill(const GroupLesson& lesson, const QDateTime& now, bool joining)
{
    if (joining)
        return {i18n::tr(QStringLiteral("lobby.connecting")), amber};
    if (lesson.isLiveAt(now))
        return {i18n::tr(QStringLiteral("lobby.statusLive")), green};
    const std::optional<QDateTime> start = lesson.startsAt();
    if (!start)
        return {i18n::tr(QStringLiteral("lobby.statusScheduled")), grey};
    if (lesson.isUpcomingAt(now)) {
        // Whole minutes, cut toward zero: 59 min 59 s is still "in 59 minutes".
        const qint64 minutes = now.msecsTo(*start) / 60000;
        if (minutes <= 0)
            return {i18n::tr(QStringLiteral("lobby.statusSoon")), amber};
        if (minutes < 60)
            return {i18n::tr(QStringLiteral("lobby.statusStartsIn"), {{QStringLiteral("min"), QString::number(minutes)}}),
                    amber};
        return {i18n::tr(QStringLiteral("lobby.statusStartsAt"),
                         {{QStringLiteral("day"), _dayLabel(start, now)}, {QStringLiteral("time"), _fmtTime(*start)}}),
                amber};
    }
    return {i18n::tr(QStringLiteral("lobby.statusEnded")), grey};
}

QString _meterLabel(const MeterState& meter)
{
    if (!meter.micOn)
        return i18n::tr(QStringLiteral("lobby.micMuted"));
    switch (meter.micAccess) {
    case Access::blocked:
        return i18n::tr(QStringLiteral("lobby.micBlocked"));
    case Access::probing:
        return i18n::tr(QStringLiteral("lobby.micStarting"));
    case Access::ready:
        break;
    }
    if (meter.noMeter)
        return i18n::tr(QStringLiteral("lobby.micNoMeter"));
    return i18n::tr(meter.heardSignal ? QStringLiteral("lobby.micGood") : QStringLiteral("lobby.micListening"));
}

std::optional<QString> _permissionNote(bool camOn, Access camAccess, bool micOn, Access micAccess)
{
    const bool camBlocked = camOn && camAccess == Access::blocked;
    const bool micBlocked = micOn && micAccess == Access::blocked;
    if (camBlocked && micBlocked)
        return i18n::tr(QStringLiteral("lobby.noteBoth"));
    if (camBlocked)
        return i18n::tr(QStringLiteral("lobby.noteCam"));
    if (micBlocked)
        return i18n::tr(QStringLiteral("lobby.noteMic"));
    return std::nullopt;
}

}  // namespace lobby
