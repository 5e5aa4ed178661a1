#pragma once

#include "platform/cloud/value.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One weekly slot of a group. Only the number of slots is used (as the fallback of
// `lessonsPerWeek`).
struct GroupSlot {
    QString day;
    QString time;
};

// A group as its students see it, read from a "groups" document. Built only by
// `fromDoc`, which never fails: a missing or mistyped key takes its field's default.
struct StudentGroup {
    QString id;
    QString name;
    QString level;
    QString colour;
    QString tutor;
    QString tutorEmail;
    QString tutorPhotoURL;
    // Stored under "slots" (a Qt keyword, hence the name): entries that are maps with a non-empty "day" and "time".
    QList<GroupSlot> groupSlots;
    QString startDate;
    bool startDateTbd = false;
    qint64 groupLengthWeeks = 0;
    qint64 totalPrice = 0;
    // One of billingModes(); "total" for anything else.
    QString billingMode;
    // A code of paymentPeriods(); "w1" for anything else.
    QString paymentPeriod;
    // At least 1.
    qint64 perLessonCount = 1;
    // Never negative.
    qint64 perLessonAmount = 0;
    bool firstFree = false;
    bool groupOngoing = false;
    bool hasFirstPaymentDate = false;
    // A valid "yyyy-mm-dd" date, else empty.
    QString firstPaymentDate;
    // The stored count, or the number of slots when that is below 1.
    qint64 lessonsPerWeek = 0;
    qint64 maxStudents = 0;
    // Only "active" groups are offered as invitations.
    QString status;
    QStringList enrolledUids;
    QStringList inviteEmails;
    // One entry per stored entry; entries that are not texts read as empty texts.
    QStringList installmentDueDates;
    // Only entries whose key and value are both non-empty texts.
    QMap<QString, QString> installmentDueOverrides;
    // The length of the stored "enrolled" list, else the number of `enrolledUids`.
    qint64 enrolledCount = 0;
    // Milliseconds since the epoch; 0 unless stored as a timestamp.
    qint64 createdAt = 0;

    static StudentGroup fromDoc(const QString& id, const cloud::ValueMap& data);
};

// A group as its tutor sees it: the same fields, read by the same rules. Produced by the
// tutor's queries; every reader of a group accepts either kind.
struct TutorGroup : StudentGroup {
    static TutorGroup fromDoc(const QString& id, const cloud::ValueMap& data);
};
