#pragma once

#include "app/common/data_controller.h"

// The student's payments, kept live for the signed-in student.
class PaymentsController : public DataController {
    Q_OBJECT

public:
    using DataController::DataController;
};
