#pragma once

#include "platform/rtc/desktop_capturer.h"
#include "platform/rtc/local_video_track.h"

#include <QCoro/QCoroTask>
#include <optional>

class QWidget;

// Choosing what the tutor shares. The choosing itself comes later: for now no source is
// offered, so a share never starts.
namespace screen_share_picker {

// The source the user picked over `context`, or none (cancelled, or nothing to pick).
QCoro::Task<std::optional<rtc::DesktopCapturerSource>> pickScreenShareSource(QWidget* context);

bool isWholeScreenSource(const rtc::DesktopCapturerSource& source);

// Whether to share a whole screen on which this window cannot be hidden; false unless the
// user agrees.
QCoro::Task<bool> confirmScreenMayShowMivora(QWidget* context);

// The lesson's screen-share track over the source: 1920 x 1080 at 15 frames a second, at
// most 2.5 Mbit/s. Fails as the room client does for an unknown source.
QCoro::Task<rtc::LocalVideoTrackPtr> createShareTrack(rtc::DesktopCapturerSource source);

}  // namespace screen_share_picker
