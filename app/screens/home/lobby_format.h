#pragma once

#include "app/groups/group_lesson.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

// The lobby's texts that are worked out rather than looked up: times, days, initials, the
// lesson's status and the device captions.
namespace lobby {

enum class Access { probing, ready, blocked };
// "_Access.probing", ...
QString toString(Access access);

// "hh:mm" in local time.
QString _fmtTime(const QDateTime& time);
// "hh:mm – hh:mm", or "—" without a start or an end.
QString _range(const GroupLesson& lesson);
// Today, tomorrow, or "Mon · Mar 4"; "—" without a date. Days are counted on the calendar,
// so a day that is shortened or lengthened by a clock change still counts as one.
QString _dayLabel(const std::optional<QDateTime>& date, const QDateTime& now);
// Upper-cased first characters of the first two words; "?" for a blank name.
QString _initialsOf(const QString& name);
// The upper-cased first character; "T" for a blank text.
QString _initialOf(const QString& text);

struct StatusPill {
    QString text;
    QColor dot;
};
StatusPill _statusPill(const GroupLesson& lesson, const QDateTime& now, bool joining);

struct MeterState {
    bool micOn = true;
    Access micAccess = Access::probing;
    bool noMeter = false;
    bool heardSignal = false;
};
QString _meterLabel(const MeterState& meter);

// Why joining would start without a device the user switched on; none when nothing is
// blocked.
std::optional<QString> _permissionNote(bool camOn, Access camAccess, bool micOn, Access micAccess);

}  // namespace lobby
