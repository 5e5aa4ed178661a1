#pragma once

#include "platform/rtc/desktop_capturer.h"
#include "platform/rtc/local_video_track.h"

#include <QCoro/QCoroTask>
#include <functional>

// What the tutor may share and the track that shares it. The dialogs that let the tutor
// choose are the room screens' (screens/home/screen_share_picker_dialogs.h).
namespace screen_share_picker {

using SourceLister = std::function<QCoro::Task<QList<rtc::DesktopCapturerSource>>()>;

// The screens and windows the desktop capturer offers, read once; fails when the system
// refuses the listing or has no capture.
QCoro::Task<QList<rtc::DesktopCapturerSource>> listSources();
// Puts another lister in the desktop capturer's place (tests, the tour); empty goes back.
void setSourceLister(SourceLister lister);

// Every screen, and every window but this program's own ("Mivora", the window's title):
// sharing it would show the share inside itself.
QList<rtc::DesktopCapturerSource> _withoutOwnWindows(const QList<rtc::DesktopCapturerSource>& sources);

bool isWholeScreenSource(const rtc::DesktopCapturerSource& source);

// The lesson's screen-share track over the source: 1920 x 1080 at 15 frames a second, at
// most 2.5 Mbit/s. Fails as the room client does for a source that is gone.
QCoro::Task<rtc::LocalVideoTrackPtr> createShareTrack(rtc::DesktopCapturerSource source);

}  // namespace screen_share_picker
