#pragma once

#include "app/common/data_controller.h"

// The tutor's plan, subscription and payments, kept live for the signed-in tutor.
class TutorBillingController : public DataController {
    Q_OBJECT

public:
    using DataController::DataController;
};
