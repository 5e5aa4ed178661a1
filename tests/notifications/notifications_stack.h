#pragma once

#include "app/notifications/notifications_controller.h"
#include "app/notifications/notifications_repository.h"
#include "tests/notifications/counting_documents.h"

#include <memory>

// A notifications controller over its repository on a fresh counting store; a test class
// builds it anew for each test function and takes it down after, controller first.
struct NotificationsStack {
    std::unique_ptr<CountingDocuments> documents;
    std::unique_ptr<NotificationsRepository> repository;
    std::unique_ptr<NotificationsController> controller;

    void build()
    {
        documents = std::make_unique<CountingDocuments>();
        repository = std::make_unique<NotificationsRepository>(*documents);
        controller = std::make_unique<NotificationsController>(*repository);
    }
    void takeDown()
    {
        controller.reset();
        repository.reset();
        documents.reset();
    }
};
