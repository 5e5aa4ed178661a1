#include "app/room/capture_exclusion.h"

#include "platform/engine/module/engine.h"
#include "platform/engine/module/method_channel.h"

QString toString(CaptureExclusionStatus status)
{
    switch (status) {
    case CaptureExclusionStatus::applied:
        return QStringLiteral("CaptureExclusionStatus.applied");
    case CaptureExclusionStatus::bestEffort:
        return QStringLiteral("CaptureExclusionStatus.bestEffort");
    case CaptureExclusionStatus::unsupported:
        return QStringLiteral("CaptureExclusionStatus.unsupported");
    case CaptureExclusionStatus::failed:
        break;
    }
    return QStringLiteral("CaptureExclusionStatus.failed");
}

namespace {

CaptureExclusionStatus statusOf(const engine::MethodResult& answer)
{
    if (answer.isNotImplemented())
        return CaptureExclusionStatus::unsupported;
    // A value that is not text counts as an unknown answer rather than a fault.
    const QVariant value = answer.value();
    if (!answer.isSuccess() || value.typeId() != QMetaType::QString)
        return CaptureExclusionStatus::failed;
    const QString text = value.toString();
    if (text == QLatin1StringView("applied"))
        return CaptureExclusionStatus::applied;
    if (text == QLatin1StringView("bestEffort"))
        return CaptureExclusionStatus::bestEffort;
    if (text == QLatin1StringView("unsupported"))
        return CaptureExclusionStatus::unsupported;
    return CaptureExclusionStatus::failed;
}

}  // namespace

QCoro::Task<CaptureExclusionStatus> CaptureExclusion::setExcluded(bool excluded)
{
    engine::Engine* host = engine::Engine::current();
    if (!host)
        co_return CaptureExclusionStatus::unsupported;
    const engine::MethodChannel channel(QString::fromLatin1(channelName), host->messenger());
    const QVariantMap arguments{{QStringLiteral("excluded"), excluded}};
    co_return statusOf(co_await channel.invokeMethod(QStringLiteral("setExcluded"), arguments));
}
