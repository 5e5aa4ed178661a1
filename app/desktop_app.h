#pragma once

class AuthController;
class GroupsController;
class TutorGroupsController;
class ChatsController;
class NotificationsController;
class PaymentsController;
class TutorBillingController;
class MivoraApp;
class QWidget;

// The seven controllers every screen may read, created once by start-up and alive for
// the whole run (nothing in the screen tree disposes them).
struct MivoraDesktopApp {
    AuthController* auth;
    GroupsController* groups;
    TutorGroupsController* tutorGroups;
    ChatsController* chats;
    NotificationsController* notifications;
    PaymentsController* payments;
    TutorBillingController* tutorBilling;

    // Hands the controllers to the root that buildRoot made, which then leaves its boot
    // splash as the sign-in state says.
    void build(MivoraApp* root) const;
};

// Applies the application theme and title to the view and fills it with the root, which
// shows its boot splash until the controllers are built.
MivoraApp* buildRoot(QWidget* view);
