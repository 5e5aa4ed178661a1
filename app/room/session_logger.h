#pragma once

#include "platform/rtc/room.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

// The diagnostic trail of one user's part in one live lesson. The lobby creates and starts
// it while joining and hands it to the room screen, which disposes it when the lesson ends.
// For now it records nothing: the trail itself comes later, behind this same interface.
class SessionLogger : public QObject {
    Q_OBJECT

public:
    SessionLogger(QString role, rtc::RoomPtr room, QString sessionId, QObject* parent = nullptr);

    const rtc::RoomPtr room;
    // The lesson's room name: the id of its session.
    const QString sessionId;
    const QString role;

    // Returns at once; only the first call counts.
    void start();
    // Effective once; never fails.
    QCoro::Task<void> dispose();

private:
    bool _started = false;
    bool _disposed = false;
};
