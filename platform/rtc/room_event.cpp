#include "platform/rtc/room_event.h"

namespace rtc {

QString streamStateName(StreamState state)
{
    switch (state) {
    case StreamState::Active: return QStringLiteral("active");
    case StreamState::Paused: return QStringLiteral("paused");
    case StreamState::Unknown: break;
    }
    return QStringLiteral("unknown");
}

QString subscriptionStatusName(SubscriptionStatus status)
{
    return status == SubscriptionStatus::Allowed ? QStringLiteral("allowed") : QStringLiteral("notAllowed");
}

}  // namespace rtc
