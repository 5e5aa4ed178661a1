#include "app/room/session_logger.h"

SessionLogger::SessionLogger(QString role, rtc::RoomPtr room, QString sessionId, QObject* parent)
    : QObject(parent)
    , room(std::move(room))
    , sessionId(std::move(sessionId))
    , role(std::move(role))
{
}

void SessionLogger::start()
{
    if (_disposed || _started)
        return;
    _started = true;
}

QCoro::Task<void> SessionLogger::dispose()
{
    _disposed = true;
    co_return;
}
