#include "app/room/screen_share_picker.h"

namespace screen_share_picker {

QCoro::Task<std::optional<rtc::DesktopCapturerSource>> pickScreenShareSource(QWidget*)
{
    co_return std::nullopt;
}

bool isWholeScreenSource(const rtc::DesktopCapturerSource& source)
{
    return source.type == rtc::DesktopCapturerSource::Type::Screen;
}

QCoro::Task<bool> confirmScreenMayShowMivora(QWidget*)
{
    co_return false;
}

QCoro::Task<rtc::LocalVideoTrackPtr> createShareTrack(rtc::DesktopCapturerSource source)
{
    rtc::ScreenShareCaptureOptions options;
    options.sourceId = source.id;
    options.captureSize = QSize(1920, 1080);
    options.frameRate = 15;
    options.maxBitrate = 2'500'000;
    options.captureFrameRate = 15;
    co_return co_await rtc::LocalVideoTrack::createScreenShareTrack(options);
}

}  // namespace screen_share_picker
