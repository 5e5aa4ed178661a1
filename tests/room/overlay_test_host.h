#pragma once

#include "platform/engine/codec/method_codec.h"
#include "platform/engine/module/engine.h"
#include "tests/engine/fake_host_messenger.h"

#include <QStringList>
#include <memory>

// A host whose overlay channel answers true (or `overlayAnswer` for "setOverlayWindow"),
// so the overlay path runs without a compositor. It records each call as text, for
// example "setOverlayWindow(1)", "setClickThrough(0)" or "setInteractiveRects(100,650 500x56)";
// capture exclusion answers "unsupported", as on Linux. Answers come on a later pass of the
// loop, as a real host's do. Becomes the module's engine for its lifetime.
class OverlayTestHost : public FakeHostMessenger {
public:
    bool overlayAnswer = true;
    QStringList calls;

    OverlayTestHost()
    {
        answerLater = true;
        engine = std::make_unique<engine::Engine>(QString(), QStringList(), nullptr, *this);
    }

protected:
    QByteArray answerFor(const QString& channel, const QByteArray& message) override
    {
        using engine::codec::Value;
        const std::optional<engine::codec::MethodCall> call = engine::codec::decodeMethodCall(bytesOf(message));
        if (!call)
            return {};
        const QString method = QString::fromStdString(call->method);
        const auto flag = [&](const char* key) {
            const Value* value = call->arguments.find(key);
            return value && value->get<bool>() && *value->get<bool>();
        };
        if (method == QLatin1String("setInteractiveRects")) {
            QStringList rects;
            const Value* list = call->arguments.find("rects");
            for (const Value& rect : list && list->get<engine::codec::List>() ? *list->get<engine::codec::List>()
                                                                             : engine::codec::List()) {
                const auto number = [&](const char* key) {
                    const Value* value = rect.find(key);
                    return value && value->get<double>() ? *value->get<double>() : -1.0;
                };
                rects << QStringLiteral("%1,%2 %3x%4").arg(number("x")).arg(number("y")).arg(number("width")).arg(number("height"));
            }
            calls << QStringLiteral("setInteractiveRects(%1)").arg(rects.join(QLatin1Char(';')));
            return toByteArray(engine::codec::encodeSuccessEnvelope(true));
        }
        if (method == QLatin1String("setExcluded")) {
            calls << QStringLiteral("setExcluded(%1)").arg(flag("excluded"));
            return toByteArray(engine::codec::encodeSuccessEnvelope("unsupported"));
        }
        calls << QStringLiteral("%1(%2)").arg(method).arg(flag("enabled"));
        if (method == QLatin1String("setOverlayWindow"))
            return toByteArray(engine::codec::encodeSuccessEnvelope(overlayAnswer));
        if (method == QLatin1String("setClickThrough"))
            return toByteArray(engine::codec::encodeSuccessEnvelope(true));
        Q_UNUSED(channel);
        return {};
    }

private:
    std::unique_ptr<engine::Engine> engine;
};
