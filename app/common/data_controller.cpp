#include "app/common/data_controller.h"

void DataController::start(const QString& uid)
{
    if (_uid == uid)
        return;
    ++_round;
    cancel();
    reset();
    _uid = uid;
    subscribe();
}

void DataController::stop()
{
    if (!_uid)
        return;
    ++_round;
    cancel();
    reset();
    _uid.reset();
    Q_EMIT changed();
}
