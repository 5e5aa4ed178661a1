// A stand-in application for the runner test: asks each host channel once, reports what
// the engine was given, and ends the loop with a code of its own.

#include "platform/engine/module/engine.h"
#include "platform/engine/module/method_channel.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QWidget>

#include <cstdio>

namespace {

QString describe(const engine::MethodResult& result)
{
    if (result.isNotImplemented())
        return "notImplemented";
    if (result.isError())
        return "error";
    return result.value().toString();
}

// Literals are kept out of the co_await expressions: g++ 12 rejects arrays in them.
QCoro::Task<QString> ask(engine::Engine* engine, QString channel, QString method, QVariant arguments)
{
    const engine::MethodResult result =
        co_await engine::MethodChannel(channel, engine->messenger()).invokeMethod(method, arguments);
    co_return describe(result);
}

QCoro::Task<> report(engine::Engine* engine)
{
    try {
        const QString capture = QStringLiteral("velqa.desktop/capture_exclusion");
        const QString overlay = QStringLiteral("velqa.desktop/overlay_input");
        const QString updates = QStringLiteral("velqa.desktop/updates");
        const QVariantMap on{{"enabled", true}};
        const QVariantMap excluded{{"excluded", true}};
        const QVariantMap noRects{{"rects", QVariantList{}}};
        const QString excludedAnswer = co_await ask(engine, capture, QStringLiteral("setExcluded"), excluded);
        const QString overlayAnswer = co_await ask(engine, overlay, QStringLiteral("setOverlayWindow"), on);
        const QString clickAnswer = co_await ask(engine, overlay, QStringLiteral("setClickThrough"), on);
        const QString rectsAnswer = co_await ask(engine, overlay, QStringLiteral("setInteractiveRects"), noRects);
        const QString floatAnswer = co_await ask(engine, overlay, QStringLiteral("setFloatAboveFullScreen"), on);
        const QString keyAnswer = co_await ask(engine, updates, QStringLiteral("signatureKeyStatus"), QVariant());
        const QString otherAnswer = co_await ask(engine, QStringLiteral("mivora/none"), QStringLiteral("x"), QVariant());

        QWidget* view = engine->view();
        const QStringList lines{
            "capture=" + excludedAnswer,
            "overlay=" + overlayAnswer,
            "click=" + clickAnswer,
            "rects=" + rectsAnswer,
            "float=" + floatAnswer,
            "updates=" + keyAnswer,
            "other=" + otherAnswer,
            "args=" + engine->arguments().join('|'),
            "data=" + QFileInfo(engine->dataDir()).fileName(),
            QString("view=%1x%2,%3").arg(view->width()).arg(view->height()).arg(view->isVisible() ? "shown" : "hidden"),
        };
        std::printf("%s\n", qPrintable(lines.join('\n')));
        std::fflush(stdout);
        QCoreApplication::exit(42);
    } catch (...) {
        QCoreApplication::exit(3);
    }
}

}  // namespace

void mivoraModuleMain(engine::Engine& engine)
{
    report(&engine);
}
