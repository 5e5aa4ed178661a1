#include "app/room/screen_share_picker.h"

#include "platform/system/settings.h"

namespace screen_share_picker {

namespace {

SourceLister& installedLister()
{
    static SourceLister lister;
    return lister;
}

}  // namespace

QCoro::Task<QList<rtc::DesktopCapturerSource>> listSources()
{
    if (installedLister()) {
        QCoro::Task<QList<rtc::DesktopCapturerSource>> listing = installedLister()();
        co_return co_await std::move(listing);
    }
    const QList<rtc::DesktopCapturerSource::Type> types{rtc::DesktopCapturerSource::Type::Screen,
                                                        rtc::DesktopCapturerSource::Type::Window};
    QCoro::Task<QList<rtc::DesktopCapturerSource>> listing = rtc::desktopCapturerSources(types);
    co_return co_await std::move(listing);
}

void setSourceLister(SourceLister lister)
{
    installedLister() = std::move(lister);
}

QList<rtc::DesktopCapturerSource> _withoutOwnWindows(const QList<rtc::DesktopCapturerSource>& sources)
{
    // The title start-up gives the window ("Mivora" unless configured otherwise).
    const QString ownWindowTitle = platform::Settings::instance().string(QStringLiteral("windowTitle"));
    QList<rtc::DesktopCapturerSource> kept;
    for (const rtc::DesktopCapturerSource& source : sources) {
        if (isWholeScreenSource(source) || source.name.trimmed() != ownWindowTitle)
            kept.append(source);
    }
    return kept;
}

bool isWholeScreenSource(const rtc::DesktopCapturerSource& source)
{
    return source.type == rtc::DesktopCapturerSource::Type::Screen;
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
