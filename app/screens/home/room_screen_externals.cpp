#include "app/screens/home/room_screen_externals.h"

#include "app/common/dropped_failures.h"
#include "app/room/annotation_window.h"
#include "app/room/mini_window.h"
#include "app/room/overlay_input.h"
#include "app/room/screen_share_picker.h"
#include "app/screens/home/screen_share_picker_dialogs.h"
#include "app/room/session_logger.h"
#include "platform/rtc/room.h"
#include "platform/rtc/room_listener.h"
#include "platform/system/keep_awake.h"

namespace room_screen {

namespace {

Externals*& installed()
{
    static Externals* current = nullptr;
    return current;
}

}  // namespace

void Externals::setKeepAwake(bool on)
{
    platform::KeepAwake& keepAwake = platform::KeepAwake::instance();
    dropped::detach(on ? keepAwake.enable() : keepAwake.disable(), "Keeping the screen awake");
}

QCoro::Task<CaptureExclusionStatus> Externals::setExcluded(bool excluded)
{
    co_return co_await CaptureExclusion::setExcluded(excluded);
}

QCoro::Task<bool> Externals::setClickThrough(bool enabled)
{
    co_return co_await OverlayInput::setClickThrough(enabled);
}

bool Externals::miniActive() const
{
    return MiniWindowController::instance().active();
}

QCoro::Task<void> Externals::enterMini()
{
    return MiniWindowController::instance().enter();
}

QCoro::Task<void> Externals::exitMini()
{
    return MiniWindowController::instance().exit();
}

QCoro::Task<void> Externals::setMiniCollapsed(bool collapsed)
{
    return MiniWindowController::instance().setCollapsed(collapsed);
}

bool Externals::annotationWindowActive() const
{
    return AnnotationWindowController::instance().active();
}

QCoro::Task<bool> Externals::enterAnnotationWindow()
{
    return AnnotationWindowController::instance().enter();
}

QCoro::Task<void> Externals::exitAnnotationWindow()
{
    return AnnotationWindowController::instance().exit();
}

QCoro::Task<std::optional<rtc::DesktopCapturerSource>> Externals::pickShareSource(QWidget* context)
{
    return screen_share_picker::pickScreenShareSource(context);
}

QCoro::Task<bool> Externals::confirmScreenMayShowMivora(QWidget* context)
{
    return screen_share_picker::confirmScreenMayShowMivora(context);
}

QCoro::Task<rtc::LocalVideoTrackPtr> Externals::createShareTrack(rtc::DesktopCapturerSource source)
{
    return screen_share_picker::createShareTrack(std::move(source));
}

QCoro::Task<void> Externals::disconnect(rtc::Room* room)
{
    return room->disconnect();
}

QCoro::Task<void> Externals::disposeLogger(SessionLogger* logger)
{
    return logger->dispose();
}

QCoro::Task<void> Externals::disposeListener(rtc::RoomListener* listener)
{
    return listener->dispose();
}

QCoro::Task<void> Externals::disposeRoom(rtc::Room* room)
{
    return room->dispose();
}

Externals& externals()
{
    static Externals real;
    return installed() ? *installed() : real;
}

void setExternals(Externals* replacement)
{
    installed() = replacement;
}

}  // namespace room_screen
