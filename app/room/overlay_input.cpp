#include "app/room/overlay_input.h"

#include "platform/engine/module/engine.h"
#include "platform/engine/module/method_channel.h"

namespace {

QVariantMap enabledArgument(bool enabled)
{
    return {{QStringLiteral("enabled"), enabled}};
}

}  // namespace

QCoro::Task<bool> OverlayInput::setOverlayWindow(bool enabled)
{
    return _invoke(QStringLiteral("setOverlayWindow"), enabledArgument(enabled));
}

QCoro::Task<bool> OverlayInput::setClickThrough(bool enabled)
{
    return _invoke(QStringLiteral("setClickThrough"), enabledArgument(enabled));
}

QCoro::Task<bool> OverlayInput::setInteractiveRects(QList<QRectF> rects)
{
    QVariantList maps;
    maps.reserve(rects.size());
    for (const QRectF& rect : rects) {
        maps.append(QVariantMap{{QStringLiteral("x"), rect.left()},
                                {QStringLiteral("y"), rect.top()},
                                {QStringLiteral("width"), rect.width()},
                                {QStringLiteral("height"), rect.height()}});
    }
    return _invoke(QStringLiteral("setInteractiveRects"), {{QStringLiteral("rects"), maps}});
}

QCoro::Task<bool> OverlayInput::setFloatAboveFullScreen(bool enabled)
{
    return _invoke(QStringLiteral("setFloatAboveFullScreen"), enabledArgument(enabled));
}

QCoro::Task<bool> OverlayInput::_invoke(QString method, QVariantMap arguments)
{
    engine::Engine* host = engine::Engine::current();
    if (!host)
        co_return false;
    const engine::MethodChannel channel(QString::fromLatin1(channelName), host->messenger());
    const engine::MethodResult answer = co_await channel.invokeMethod(method, arguments);
    // A value that is not a bool counts as a refusal rather than a fault.
    const QVariant value = answer.value();
    co_return answer.isSuccess() && value.typeId() == QMetaType::Bool && value.toBool();
}
