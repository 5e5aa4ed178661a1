#include "app/notifications/notifications_controller.h"

#include "app/common/dropped_failures.h"

#include <algorithm>

namespace {

// Ties keep the store's order.
QList<StudentNotification> newestFirst(QList<StudentNotification> notifications)
{
    std::stable_sort(notifications.begin(), notifications.end(),
                     [](const StudentNotification& a, const StudentNotification& b) { return a.createdAt > b.createdAt; });
    return notifications;
}

// Fire and forget: a mark that does not land leaves the notification unread, which the
// next snapshot shows anyway.
QCoro::Task<void> markReadQuietly(const NotificationsRepository* repository, QString notificationId, QString uid)
{
    try {
        co_await repository->markRead(notificationId, uid);
    } catch (...) {
        dropped::logFailure("Marking a notification read");
    }
}

}  // namespace

NotificationsController::NotificationsController(NotificationsRepository& repository, QObject* parent)
    : DataController(parent)
    , repository(repository)
{
}

int NotificationsController::unreadCount() const
{
    if (!uid())
        return 0;
    const QString reader = *uid();
    return static_cast<int>(std::count_if(_notifications.cbegin(), _notifications.cend(),
                                          [&reader](const StudentNotification& n) { return n.isUnreadFor(reader); }));
}

void NotificationsController::markRead(const QString& notificationId)
{
    if (!uid())
        return;
    const auto notification = findById(_notifications, notificationId);
    if (!notification || !notification->isUnreadFor(*uid()))
        return;
    markReadQuietly(&repository, notificationId, *uid());
}

void NotificationsController::cancel() { subscription.remove(); }

void NotificationsController::reset() { _notifications = {}; }

void NotificationsController::subscribe()
{
    subscription = repository.watchNotifications(
        *uid(), whileSubscribed([this](const QList<StudentNotification>& notifications) {
            _notifications = newestFirst(notifications);
            Q_EMIT changed();
        }),
        whileSubscribed([this](const cloud::CloudError&) {
            _notifications = {};
            Q_EMIT changed();
        }));
}
