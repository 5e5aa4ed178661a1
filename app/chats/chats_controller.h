#pragma once

#include "app/common/data_controller.h"

// The user's group chats, kept live for the signed-in user.
class ChatsController : public DataController {
    Q_OBJECT

public:
    using DataController::DataController;
};
