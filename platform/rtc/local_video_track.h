#pragma once

#include "platform/rtc/layer_round_trips.h"
#include "platform/rtc/media_types.h"
#include "platform/rtc/screen_capture.h"
#include "platform/rtc/track.h"
#include "platform/rtc/video_work_lane.h"

#include <QImage>
#include <QPointer>

namespace rtc {

class CameraFeed;

// A picture captured here: the camera, or a screen. The room sends its frames to the
// others at most `frameRate()` times a second, scaled down to `dimensions()`.
class LocalVideoTrack : public VideoTrack {
    Q_OBJECT
public:
    // Creates and starts a camera track. Fails with RtcError when there is no camera, the
    // device is unknown or cannot be opened, or the room's media cannot be loaded.
    static QCoro::Task<std::shared_ptr<LocalVideoTrack>> createCameraTrack(CameraCaptureOptions options = {});
    // A screen-share track over a desktop-capture source id (see desktop_capturer.h).
    // Fails with RtcError for an unknown or unsupported source.
    static QCoro::Task<std::shared_ptr<LocalVideoTrack>> createScreenShareTrack(ScreenShareCaptureOptions options);

    // A track fed by whoever hands it pictures (screen capture, and tests with synthetic
    // pictures).
    LocalVideoTrack(TrackSource source, QSize dimensions, int frameRate, int maxBitrate);
    ~LocalVideoTrack() override;

    QSize dimensions() const { return maxDimensions; }
    int frameRate() const { return fps; }
    int maxBitrate() const { return bitrate; }
    // The camera's device id (empty for other sources).
    QString deviceId() const { return cameraId; }

    // Shows and sends one picture at once, as a camera does (no-op once stopped).
    void feedFrame(const QImage& picture);
    // Feeds one captured picture (a screen grab, say). It is made ready to draw and encode
    // off the UI thread and becomes the track's frame afterwards; a picture offered while
    // the previous one is still being converted is dropped. Returns whether it was taken.
    bool pushImage(const QImage& picture);

    // Restarts capture after `stop()`; a no-op while running. Fails like creation.
    QCoro::Task<void> start();

signals:
    // What a screen share showed is gone (the window was closed, the screen unplugged);
    // the track captures nothing more.
    void ended();

protected:
    // Reports the round trip of each of its layers; the connection's figure is not used.
    void reportStats(std::optional<double> roundTripSeconds) override;
    void release() override;

private:
    // The room that publishes the track measures its layers' round trips.
    friend class Room;

    void openCamera(const std::optional<QString>& deviceId);
    void startScreenCapture(const CaptureTarget& target);
    void endScreenCapture();

    QSize maxDimensions;
    int fps;
    int bitrate;
    QString cameraId;
    QString screenSourceId;
    std::unique_ptr<CameraFeed> camera;
    ScreenCapture* capture = nullptr;
    VideoWorkLane* converter;
    LayerRoundTrips roundTrips;
};

using LocalVideoTrackPtr = std::shared_ptr<LocalVideoTrack>;

}  // namespace rtc
