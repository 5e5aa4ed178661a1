#include "platform/rtc/system_camera.h"

#include "platform/rtc/system_devices.h"
#include "platform/rtc/video_work_lane.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <limits>

namespace rtc {

namespace {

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

// The frame's picture. Frames in a pixel format QImage shares are copied as they are,
// without Qt Multimedia's converter (which may set up GPU state in the calling thread):
// safe on any thread.
QImage imageOfFrame(const QVideoFrame& frame)
{
    const QImage::Format shared = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    if (shared == QImage::Format_Invalid)
        return frame.toImage();
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly))
        return {};
    QImage picture = QImage(mapped.bits(0), mapped.width(), mapped.height(), mapped.bytesPerLine(0), shared).copy();
    mapped.unmap();
    return picture;
}

// The camera's frames become pictures on the codec threads, one at a time.
class SystemCamera final : public CameraFeed {
public:
    SystemCamera(const QCameraDevice& device, std::function<void(QImage)> deliver)
        : id(QString::fromUtf8(device.id()))
        , camera(device)
        , deliver(std::move(deliver))
    {
        session.setCamera(&camera);
        session.setVideoSink(&sink);
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &converter, [this](const QVideoFrame& frame) {
            if (frame.isValid())
                converter.offer<QImage>([frame] { return imageOfFrame(frame); }, this->deliver);
        });
    }
    ~SystemCamera() override { camera.stop(); }

    QString deviceId() const override { return id; }
    QCamera& device() { return camera; }

private:
    QString id;
    QCamera camera;
    QMediaCaptureSession session;
    QVideoSink sink;
    VideoWorkLane converter;
    std::function<void(QImage)> deliver;
};

}  // namespace

std::variant<std::unique_ptr<CameraFeed>, QString> openSystemCamera(const std::optional<QString>& deviceId, QSize size,
                                                                    int frameRate, std::function<void(QImage)> deliver)
{
    const std::optional<QCameraDevice> device = systemCamera(deviceId);
    if (!device)
        return deviceId ? QStringLiteral("The camera is not available.") : QStringLiteral("No camera was found.");
    auto opened = std::make_unique<SystemCamera>(*device, std::move(deliver));
    QCamera& camera = opened->device();
    camera.setCameraFormat(closestFormat(*device, size, frameRate));
    camera.start();
    if (camera.error() != QCamera::NoError)
        return QStringLiteral("The camera could not be opened: %1").arg(camera.errorString());
    return opened;
}

}  // namespace rtc
