#pragma once

#include "platform/window/window_error.h"
#include "platform/window/window_manager.h"

#include <QCoro/QCoroTimer>
#include <QSet>
#include <QStringList>
#include <chrono>

// The visible area calcWindowPosition aligns to.
inline const QRect visibleArea(0, 0, 1920, 1040);

inline QString sizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// A window that keeps its state and records every call. A method named in `failing` throws
// after being recorded; `delayed` makes every call wait for the event loop first, so that
// operations overlap unless the controller orders them.
class RecordingWindowManager : public wm::WindowManager {
public:
    QStringList calls;
    QSet<QString> failing;
    bool delayed = false;
    QRect bounds{100, 80, 1100, 760};
    bool alwaysOnTop = false;
    bool resizable = true;

    QCoro::Task<> ensureInitialized() override { return record(QStringLiteral("ensureInitialized")); }
    QCoro::Task<bool> isFullScreen() override { co_return false; }
    QCoro::Task<> setFullScreen(bool) override { co_return; }
    QCoro::Task<bool> isMaximized() override { co_return false; }
    QCoro::Task<> unmaximize() override { co_return; }
    QCoro::Task<bool> isMinimized() override { co_return false; }
    QCoro::Task<> restore() override { co_return; }

    QCoro::Task<QRect> getBounds() override
    {
        QCoro::Task<void> call = record(QStringLiteral("getBounds"));
        co_await std::move(call);
        co_return QRect(bounds);
    }
    QCoro::Task<QSize> getSize() override
    {
        QCoro::Task<void> call = record(QStringLiteral("getSize"));
        co_await std::move(call);
        co_return QSize(bounds.size());
    }
    QCoro::Task<> setBounds(QRect rect) override
    {
        QCoro::Task<void> call = record(QStringLiteral("setBounds(%1,%2 %3)").arg(rect.x()).arg(rect.y()).arg(sizeText(rect.size())));
        co_await std::move(call);
        bounds = rect;
    }
    QCoro::Task<> setSize(QSize size) override
    {
        QCoro::Task<void> call = record(QStringLiteral("setSize(%1)").arg(sizeText(size)));
        co_await std::move(call);
        bounds.setSize(size);
    }
    QCoro::Task<> setPosition(QPoint position) override
    {
        QCoro::Task<void> call = record(QStringLiteral("setPosition(%1,%2)").arg(position.x()).arg(position.y()));
        co_await std::move(call);
        bounds.moveTopLeft(position);
    }
    QCoro::Task<> setMinimumSize(QSize size) override
    {
        return record(QStringLiteral("setMinimumSize(%1)").arg(sizeText(size)));
    }
    QCoro::Task<> setTitle(QString) override { co_return; }
    QCoro::Task<> setResizable(bool on) override
    {
        QCoro::Task<void> call = record(QStringLiteral("setResizable(%1)").arg(on));
        co_await std::move(call);
        resizable = on;
    }
    QCoro::Task<bool> isResizable() override
    {
        QCoro::Task<void> call = record(QStringLiteral("isResizable"));
        co_await std::move(call);
        co_return bool(resizable);
    }
    QCoro::Task<> setAlwaysOnTop(bool on) override
    {
        QCoro::Task<void> call = record(QStringLiteral("setAlwaysOnTop(%1)").arg(on));
        co_await std::move(call);
        alwaysOnTop = on;
    }
    QCoro::Task<bool> isAlwaysOnTop() override
    {
        QCoro::Task<void> call = record(QStringLiteral("isAlwaysOnTop"));
        co_await std::move(call);
        co_return bool(alwaysOnTop);
    }
    QCoro::Task<> setVisibleOnAllWorkspaces(bool visible, bool onFullScreen) override
    {
        return record(QStringLiteral("setVisibleOnAllWorkspaces(%1,%2)").arg(visible).arg(onFullScreen));
    }
    QCoro::Task<> setTitleBarStyle(wm::TitleBarStyle style, bool buttons) override
    {
        const QString name = style == wm::TitleBarStyle::hidden ? QStringLiteral("hidden") : QStringLiteral("normal");
        return record(QStringLiteral("setTitleBarStyle(%1,%2)").arg(name).arg(buttons));
    }
    QCoro::Task<> setHasShadow(bool on) override { return record(QStringLiteral("setHasShadow(%1)").arg(on)); }
    QCoro::Task<> center() override { return record(QStringLiteral("center")); }
    QCoro::Task<> show() override { return record(QStringLiteral("show")); }
    QCoro::Task<> focus() override { return record(QStringLiteral("focus")); }
    QCoro::Task<> startDragging() override { co_return; }
    QCoro::Task<QPoint> calcWindowPosition(QSize size, wm::Alignment alignment) override
    {
        QCoro::Task<void> call = record(QStringLiteral("calcWindowPosition(%1)").arg(sizeText(size)));
        co_await std::move(call);
        co_return wm::alignedPosition(visibleArea, size, alignment);
    }

protected:
    QCoro::Task<> readyToShow() override { co_return; }

private:
    QCoro::Task<void> record(QString call)
    {
        calls << call;
        if (delayed)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        const QString name = call.section(QLatin1Char('('), 0, 0);
        if (failing.contains(name))
            throw wm::WindowError("refused");
    }
};

