#pragma once

#include "platform/cloud/value.h"

#include <QString>
#include <QStringList>

// One notification addressed to the user, read leniently from its "notifications"
// document: a missing or mistyped field takes its default.
struct StudentNotification {
    QString id;
    QString title;
    QString body;
    // The users who have read it; empty texts are kept, since a uid is compared as stored.
    QStringList readUids;
    // Milliseconds since the epoch; 0 when the document holds no timestamp.
    qint64 createdAt = 0;

    static StudentNotification fromDoc(const QString& id, const cloud::ValueMap& data);

    bool isUnreadFor(const QString& uid) const { return !readUids.contains(uid); }

    bool operator==(const StudentNotification&) const = default;
};
