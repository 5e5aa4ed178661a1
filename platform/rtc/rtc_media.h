#pragma once

#include "platform/rtc/devices.h"
#include "platform/rtc/media_types.h"
#include "platform/rtc/room_protocol.h"
#include "platform/rtc/video_codec.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace rtc {

// A microphone's way into the room, living on the audio thread: the device (or the samples
// a caller feeds), clean-up and encoding. Packets and meter blocks leave through queued
// signals.
class VoiceInput : public QObject {
    Q_OBJECT
public:
    // On the audio thread. Opens the microphone with this id (see RtcMedia::findMicrophone);
    // false when it cannot be opened.
    virtual bool openDevice(const QString& deviceId) = 0;
    virtual void closeDevice() = 0;
    // Samples at the input rate, in -1..1, as captured.
    virtual void process(const QList<float>& samples) = 0;
    // One frame (20 ms at 48 kHz) that the room has just played: the echo to cancel.
    virtual void analyzePlayed(const float* frame) = 0;
    // From any thread: packets are made only while sending (published and not muted).
    virtual void setSending(bool on) = 0;

signals:
    // Device capture only: raw samples for level meters, in blocks of about 20 ms.
    void meterBlock(const QList<float>& samples);
    void packetEncoded(const rtc::protocol::AudioPacket& packet);

protected:
    using QObject::QObject;
};

// What a room plays, living on the audio thread: every remote voice mixed into one output.
// The calls may come from any thread and take effect on the audio thread in call order.
class VoiceOutput : public QObject {
public:
    virtual void addStream(const QString& sid) = 0;
    virtual void removeStream(const QString& sid) = 0;
    virtual void receive(const QString& sid, const protocol::AudioPacket& packet) = 0;
    // The microphones whose echo cancellers hear the mix.
    virtual void attachCapture(VoiceInput* capture) = 0;
    virtual void detachCapture(VoiceInput* capture) = 0;
    // The system's outputs changed: follow the default one.
    virtual void refreshDevice() = 0;
    // The next `frames` frames of the mix, as the loudspeaker would take them. Not from
    // the audio thread (it waits for it).
    virtual QList<float> pull(int frames) = 0;
    // Whether a loudspeaker is open; waits for the audio thread like `pull`.
    virtual bool isPlayingToDevice() = 0;

protected:
    using QObject::QObject;
};

// A camera capturing until destroyed.
class CameraFeed {
public:
    virtual ~CameraFeed() = default;
    virtual QString deviceId() const = 0;
};

// The microphone a track opens, and the rate its samples come at.
struct MicrophoneChoice {
    QString deviceId;
    int sampleRate = 48000;
};

// The room's media: the machine's devices, sound capture and playout with the microphone's
// echo and noise clean-up and the voice codec, and the camera. With Qt Multimedia, the
// sound server's client and the WebRTC audio processing it costs a start more loading than
// anything the window's first frame needs, so the shipped application module finds it in a
// module of its own beside it (libmivora_rtc_media.so), loaded after that frame. Programs
// built in one piece (the tests, the tools) link it in instead. Nothing here is a Qt
// Multimedia type: pictures cross as images.
struct RtcMedia {
    QList<MediaDevice> (*audioInputs)();
    QList<MediaDevice> (*videoInputs)();
    // Calls `inputsChanged` when the system's microphones or cameras change and
    // `outputsChanged` when its loudspeakers do, on `owner`'s thread while it lives.
    void (*watchDevices)(QObject* owner, std::function<void()> inputsChanged, std::function<void()> outputsChanged);
    // The microphone with this id, else the system's default; none when there is none.
    std::optional<MicrophoneChoice> (*findMicrophone)(const std::optional<QString>& deviceId);
    // A capture of samples at `inputRate`, on the audio thread; the caller deletes it later.
    VoiceInput* (*createVoiceInput)(int inputRate, const AudioCaptureOptions& options);
    // `useDevice` false: nothing is played; the caller takes the mix through `pull`. It
    // goes to the audio thread; the caller deletes it later.
    VoiceOutput* (*createVoiceOutput)(bool useDevice);
    // Opens the camera with this id, else the system's default, at the format closest to
    // the size and rate. Its pictures go to `deliver` on the calling thread (one at a time:
    // a picture that comes while the one before is still being converted is dropped).
    // Answers why when there is no camera or it cannot be opened.
    std::variant<std::unique_ptr<CameraFeed>, QString> (*openCamera)(const std::optional<QString>& deviceId, QSize size,
                                                                     int frameRate,
                                                                     std::function<void(QImage)> deliver);    // The video codec (VP8, real time) for one track sent and one received; used on the
    // codec threads.
    std::unique_ptr<VideoEncoder> (*createVideoEncoder)(const VideoEncoderSettings& settings);
    std::unique_ptr<VideoDecoder> (*createVideoDecoder)();
};

// For programs that link the media in: from then on the media is `media`.
void linkRtcMedia(const RtcMedia& media);

// Starts loading the media's module on the side modules' own thread, unless it is
// linked in or already loading.
void startLoadingRtcMedia();

// The media, once its module is loaded (loading it if nobody started that); the calling
// thread goes on meanwhile. Fails with RtcError when the module is missing or cannot be
// loaded.
QCoro::Task<const RtcMedia*> loadRtcMedia();

// The same for code that cannot wait: blocks until the module is loaded. Throws RtcError.
const RtcMedia& rtcMedia();

}  // namespace rtc
