#pragma once

#include "app/common/data_controller.h"

// The user's notifications, kept live for the signed-in user.
class NotificationsController : public DataController {
    Q_OBJECT

public:
    using DataController::DataController;
};
