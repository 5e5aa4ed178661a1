#pragma once

#include "app/screens/home/room_screen_externals.h"
#include "platform/rtc/room.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <stdexcept>

// Records every call the room screen makes outside itself, in order, and scripts what they
// answer: which fail, which wait for the test, which source the picker gives. Releases and
// the disconnect still reach the real room objects unless they are scripted to fail.
class ScriptedExternals : public QObject, public room_screen::Externals {
    Q_OBJECT

public:
    QStringList calls;
    QSet<QString> failing;
    QSet<QString> held;
    std::optional<rtc::DesktopCapturerSource> source;
    CaptureExclusionStatus exclusion = CaptureExclusionStatus::applied;
    bool agrees = false;
    // Whether the window can become the annotation overlay.
    bool overlayAvailable = false;
    std::function<QCoro::Task<void>()> beforeTrackIsHandedOver;
    QList<rtc::LocalVideoTrackPtr> tracks;

    ScriptedExternals() { room_screen::setExternals(this); }
    ~ScriptedExternals() override { room_screen::setExternals(nullptr); }

    void release(const QString& call) { Q_EMIT released(call); }

    void setKeepAwake(bool on) override { calls << (on ? QStringLiteral("keepAwake:on") : QStringLiteral("keepAwake:off")); }
    QCoro::Task<CaptureExclusionStatus> setExcluded(bool excluded) override
    {
        co_await step(excluded ? QStringLiteral("excluded:true") : QStringLiteral("excluded:false"));
        co_return exclusion;
    }
    QCoro::Task<bool> setClickThrough(bool enabled) override
    {
        co_await step(QStringLiteral("clickThrough:%1").arg(enabled));
        co_return true;
    }
    bool miniActive() const override { return false; }
    QCoro::Task<void> enterMini() override { return step(QStringLiteral("enterMini")); }
    QCoro::Task<void> exitMini() override { return step(QStringLiteral("exitMini")); }
    QCoro::Task<void> setMiniCollapsed(bool) override { return step(QStringLiteral("collapseMini")); }
    bool annotationWindowActive() const override { return false; }
    QCoro::Task<bool> enterAnnotationWindow() override
    {
        co_await step(QStringLiteral("enterAnnotation"));
        co_return bool(overlayAvailable);
    }
    QCoro::Task<void> exitAnnotationWindow() override { return step(QStringLiteral("exitAnnotation")); }

    QCoro::Task<std::optional<rtc::DesktopCapturerSource>> pickShareSource(QWidget*) override
    {
        co_await step(QStringLiteral("pick"));
        co_return std::optional<rtc::DesktopCapturerSource>(source);
    }
    QCoro::Task<bool> confirmScreenMayShowMivora(QWidget*) override
    {
        co_await step(QStringLiteral("confirm"));
        co_return bool(agrees);
    }
    QCoro::Task<rtc::LocalVideoTrackPtr> createShareTrack(rtc::DesktopCapturerSource) override
    {
        co_await step(QStringLiteral("createTrack"));
        auto track = rtc::makeShared(new rtc::LocalVideoTrack(rtc::TrackSource::ScreenShare, QSize(1920, 1080), 15, 1));
        tracks << track;
        if (beforeTrackIsHandedOver)
            co_await beforeTrackIsHandedOver();
        co_return track;
    }

    QCoro::Task<void> disconnect(rtc::Room* room) override
    {
        co_await step(QStringLiteral("disconnect"));
        co_await room->disconnect();
    }
    QCoro::Task<void> disposeLogger(SessionLogger* logger) override
    {
        co_await step(QStringLiteral("disposeLogger"));
        co_await Externals::disposeLogger(logger);
    }
    QCoro::Task<void> disposeListener(rtc::RoomListener* listener) override
    {
        co_await step(QStringLiteral("disposeListener"));
        co_await Externals::disposeListener(listener);
    }
    QCoro::Task<void> disposeRoom(rtc::Room* room) override
    {
        co_await step(QStringLiteral("disposeRoom"));
        co_await Externals::disposeRoom(room);
    }

Q_SIGNALS:
    void released(const QString& call);

private:
    // Records the call, waits while it is held, and fails when it is scripted to.
    QCoro::Task<void> step(QString call)
    {
        calls << call;
        const QString name = call.section(QLatin1Char(':'), 0, 0);
        while (held.contains(name)) {
            const QString freed = co_await qCoro(this, &ScriptedExternals::released);
            held.remove(freed);
        }
        if (failing.contains(name))
            throw std::runtime_error(call.toStdString() + " failed");
    }
};
