#include "platform/rtc/local_video_track.h"

#include "platform/rtc/desktop_capturer.h"
#include "platform/rtc/devices.h"
#include "platform/rtc/rtc_error.h"
#include "platform/rtc/track_stats.h"
#include "platform/rtc/video_frames.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

namespace rtc {

namespace {

std::optional<QCameraDevice> findCamera(const std::optional<QString>& wanted)
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty())
        return std::nullopt;
    if (!wanted)
        return QMediaDevices::defaultVideoInput().isNull() ? cameras.first() : QMediaDevices::defaultVideoInput();
    for (const QCameraDevice& camera : cameras) {
        if (QString::fromUtf8(camera.id()) == *wanted)
            return camera;
    }
    return std::nullopt;
}

// The device's format closest to the wanted size and rate.
QCameraFormat closestFormat(const QCameraDevice& device, QSize size, int frameRate)
{
    QCameraFormat best;
    qint64 bestScore = std::numeric_limits<qint64>::max();
    for (const QCameraFormat& format : device.videoFormats()) {
        const QSize resolution = format.resolution();
        const qint64 score = qAbs(qint64(resolution.width()) * resolution.height() - qint64(size.width()) * size.height())
                             + qint64(qAbs(format.maxFrameRate() - frameRate) * 1000);
        if (score < bestScore) {
            bestScore = score;
            best = format;
        }
    }
    return best;
}

}  // namespace

QCoro::Task<std::shared_ptr<LocalVideoTrack>> LocalVideoTrack::createCameraTrack(CameraCaptureOptions options)
{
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
    , sink(new QVideoSink(this))
    , converter(new VideoWorkLane(this))
{
    QObject::connect(sink, &QVideoSink::videoFrameChanged, this, &LocalVideoTrack::deliverFrame);
}

LocalVideoTrack::~LocalVideoTrack()
{
    release();
}

void LocalVideoTrack::openCamera(const std::optional<QString>& deviceId)
{
    const std::optional<QCameraDevice> device = findCamera(deviceId);
    if (!device)
        throw RtcError(deviceId ? QStringLiteral("The camera is not available.") : QStringLiteral("No camera was found."));
    cameraId = QString::fromUtf8(device->id());
    camera = new QCamera(*device, this);
    camera->setCameraFormat(closestFormat(*device, maxDimensions, fps));
    session = new QMediaCaptureSession(this);
    session->setCamera(camera);
    session->setVideoSink(sink);
    camera->start();
    if (camera->error() != QCamera::NoError) {
        const QString reason = camera->errorString();
        release();
        throw RtcError(QStringLiteral("The camera could not be opened: %1").arg(reason));
    }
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
}

bool LocalVideoTrack::pushImage(const QImage& picture)
{
    if (isStopped() || picture.isNull())
        return false;
    return converter->offer<QVideoFrame>([picture] { return videoFrameFromImage(picture); },
                                         [this](QVideoFrame frame) { sink->setVideoFrame(frame); });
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
    if (camera)
        camera->stop();
    delete session;
    session = nullptr;
    delete camera;
    camera = nullptr;
    delete capture;
    capture = nullptr;
}

void LocalVideoTrack::reportStats(std::optional<double> roundTripSeconds)
{
    // One encoding layer: the room sends each picture once, at the publication's size.
    const QMap<QString, SenderStats> layers{{QStringLiteral("f"), SenderStats{roundTripSeconds}}};
    for (const QPointer<TrackStatsListener>& listener : liveStatsListeners())
        emit listener->videoSenderStats(layers);
}

}  // namespace rtc
