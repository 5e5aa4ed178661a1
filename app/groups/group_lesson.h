#pragma once

#include "platform/cloud/value.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

// One lesson of a group, read from a "group_lessons" document. Built only by `fromDoc`;
// the derived values follow the stored texts. Its times are worked out once for the texts
// and the local zone and kept (copies share them): the calendar asks for the times of every
// lesson on each rebuild, and local-time conversions are costly.
struct GroupLesson {
    QString id;
    QString groupId;
    QString groupName;
    QString colour;
    QString title;
    qint64 seq = 0;
    // "yyyy-mm-dd" and "hh:mm" (24-hour) as stored; not checked when read.
    QString scheduledDate;
    QString scheduledTime;
    // Minutes; 0 or less counts as an hour.
    qint64 duration = 0;
    // Only a "scheduled" lesson can be live or upcoming.
    QString status;
    QString tutor;
    // Empty while the lesson has no live room.
    QString roomName;

    // Never fails: a missing or mistyped key takes its field's default.
    static GroupLesson fromDoc(const QString& id, const cloud::ValueMap& data);

    // The scheduled local date and time; none when the date is not three parts or the
    // time not two, or a part is not an integer. Out-of-range parts roll over into the
    // next larger unit by calendar arithmetic (30 February is early March, hour 24 is
    // midnight of the next day).
    std::optional<QDateTime> startsAt() const;
    // `startsAt` plus `duration` minutes of elapsed time.
    std::optional<QDateTime> endsAt() const;

    // `startsAt` and `endsAt` in plain numbers, for comparing and placing many lessons.
    struct Times {
        qint64 startMSecs = 0;
        // None when the end lies beyond what a date-time can hold.
        std::optional<qint64> endMSecs;
        // The start's local day, and its minute since that day's midnight.
        QDate startDay;
        int startMinute = 0;
    };
    // None when `startsAt` is none.
    std::optional<Times> times() const;

    // Scheduled, and start <= now < end.
    bool isLiveAt(const QDateTime& now) const;
    // Scheduled, and now < end; a live lesson is upcoming too.
    bool isUpcomingAt(const QDateTime& now) const;
    bool joinable() const { return !roomName.isEmpty(); }
    QColor color() const;
    // Date, blank, time: compared as texts, zero-padded values sort in time order.
    QString sortKey() const;

private:
    struct KeptTimes;
    mutable std::shared_ptr<const KeptTimes> kept;
};
