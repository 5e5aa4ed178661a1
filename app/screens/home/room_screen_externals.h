#pragma once

#include "app/room/capture_exclusion.h"
#include "platform/rtc/desktop_capturer.h"
#include "platform/rtc/local_video_track.h"

#include <QCoro/QCoroTask>
#include <optional>

class QWidget;
class SessionLogger;

namespace rtc {
class Room;
class RoomListener;
}  // namespace rtc

namespace room_screen {

// Everything the room screen asks of the world around it: the window modes, the host's
// channels, the share source picker, keep-awake and the release of the lesson's objects.
// Tests put a scripted one in its place, since failures and the order of these calls are
// what they need to see.
class Externals {
public:
    virtual ~Externals() = default;

    virtual void setKeepAwake(bool on);
    virtual QCoro::Task<CaptureExclusionStatus> setExcluded(bool excluded);
    virtual QCoro::Task<bool> setClickThrough(bool enabled);

    virtual bool miniActive() const;
    virtual QCoro::Task<void> enterMini();
    virtual QCoro::Task<void> exitMini();
    virtual QCoro::Task<void> setMiniCollapsed(bool collapsed);

    virtual bool annotationWindowActive() const;
    virtual QCoro::Task<bool> enterAnnotationWindow();
    virtual QCoro::Task<void> exitAnnotationWindow();

    virtual QCoro::Task<std::optional<rtc::DesktopCapturerSource>> pickShareSource(QWidget* context);
    virtual QCoro::Task<bool> confirmScreenMayShowMivora(QWidget* context);
    virtual QCoro::Task<rtc::LocalVideoTrackPtr> createShareTrack(rtc::DesktopCapturerSource source);

    virtual QCoro::Task<void> disconnect(rtc::Room* room);
    virtual QCoro::Task<void> disposeLogger(SessionLogger* logger);
    virtual QCoro::Task<void> disposeListener(rtc::RoomListener* listener);
    virtual QCoro::Task<void> disposeRoom(rtc::Room* room);
};

// The one in use: the real one unless a test installed another.
Externals& externals();
// Installs one (not owned); nullptr goes back to the real one.
void setExternals(Externals* replacement);

}  // namespace room_screen
