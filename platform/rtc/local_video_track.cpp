#include "platform/rtc/local_video_track.h"

#include "platform/rtc/desktop_capturer.h"
#include "platform/rtc/rtc_error.h"
#include "platform/rtc/rtc_media.h"
#include "platform/rtc/track_stats.h"

#include <QGuiApplication>
#include <QScreen>

namespace rtc {

QCoro::Task<std::shared_ptr<LocalVideoTrack>> LocalVideoTrack::createCameraTrack(CameraCaptureOptions options)
{
    co_await loadRtcMedia();
    auto track = makeShared(new LocalVideoTrack(TrackSource::Camera, options.captureSize, options.frameRate,
                                                options.maxBitrate));
    track->openCamera(options.deviceId);
    co_return track;
}

QCoro::Task<std::shared_ptr<LocalVideoTrack>> LocalVideoTrack::createScreenShareTrack(ScreenShareCaptureOptions options)
{
    const std::optional<CaptureTarget> target = captureTargetForSourceId(options.sourceId);
    if (!target)
        throw RtcError(QStringLiteral("The screen or window to share is not available."));
    // The others see the source's own shape, at most the asked size.
    const QSize dimensions = target->size.boundedTo(options.captureSize) == target->size
                                 ? target->size
                                 : target->size.scaled(options.captureSize, Qt::KeepAspectRatio);
    auto track = makeShared(new LocalVideoTrack(TrackSource::ScreenShare, dimensions, options.captureFrameRate,
                                                options.maxBitrate));
    track->screenSourceId = options.sourceId;
    track->startScreenCapture(*target);
    co_return track;
}

LocalVideoTrack::LocalVideoTrack(TrackSource source, QSize dimensions, int frameRate, int maxBitrate)
    : VideoTrack(source)
    , maxDimensions(dimensions)
    , fps(qBound(1, frameRate, 60))
    , bitrate(maxBitrate)
    , converter(new VideoWorkLane(this))
{
}

LocalVideoTrack::~LocalVideoTrack()
{
    release();
}

void LocalVideoTrack::openCamera(const std::optional<QString>& deviceId)
{
    auto opened = rtcMedia().openCamera(deviceId, maxDimensions, fps, [this](QImage picture) { deliverFrame(picture); });
    if (const QString* reason = std::get_if<QString>(&opened))
        throw RtcError(*reason);
    camera = std::move(std::get<std::unique_ptr<CameraFeed>>(opened));
    cameraId = camera->deviceId();
}

void LocalVideoTrack::startScreenCapture(const CaptureTarget& target)
{
    capture = new ScreenCapture(target, fps, maxDimensions, this);
    QObject::connect(capture, &ScreenCapture::pictureCaptured, this, [this](const QImage& picture) {
        // The frame is made on the track's converter lane, which drops a picture while
        // the previous one is still being converted.
        pushImage(picture);
        capture->pictureTaken();
    });
    QObject::connect(capture, &ScreenCapture::sourceEnded, this, &LocalVideoTrack::endScreenCapture);
    if (!target.screenName.isEmpty()) {
        QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, capture, [this, name = target.screenName](QScreen* gone) {
            if (gone->name() == name)
                endScreenCapture();
        });
    }
}

void LocalVideoTrack::endScreenCapture()
{
    // Called from the capture's own signal: it goes once that is over.
    if (capture)
        capture->deleteLater();
    capture = nullptr;
    emit ended();
}

void LocalVideoTrack::feedFrame(const QImage& picture)
{
    deliverFrame(picture);
}

bool LocalVideoTrack::pushImage(const QImage& picture)
{
    if (isStopped() || picture.isNull())
        return false;
    // The format views draw and the encoder reads without converting again.
    return converter->offer<QImage>([picture] { return picture.convertToFormat(QImage::Format_RGB32); },
                                    [this](QImage frame) { deliverFrame(frame); });
}

QCoro::Task<void> LocalVideoTrack::start()
{
    if (!isStopped())
        co_return;
    if (source() == TrackSource::Camera)
        openCamera(cameraId.isEmpty() ? std::nullopt : std::optional(cameraId));
    else if (!screenSourceId.isEmpty()) {
        const std::optional<CaptureTarget> target = captureTargetForSourceId(screenSourceId);
        if (!target)
            throw RtcError(QStringLiteral("The screen or window to share is not available."));
        startScreenCapture(*target);
    }
    restart();
}

void LocalVideoTrack::release()
{
    camera.reset();
    delete capture;
    capture = nullptr;
}

void LocalVideoTrack::reportStats(std::optional<double>)
{
    const QMap<QString, SenderStats> layers = roundTrips.layers();
    for (const QPointer<TrackStatsListener>& listener : liveStatsListeners())
        emit listener->videoSenderStats(layers);
}

}  // namespace rtc
