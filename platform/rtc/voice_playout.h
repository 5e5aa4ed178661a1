#pragma once

#include "platform/rtc/jitter_buffer.h"
#include "platform/rtc/opus_voice_codec.h"
#include "platform/rtc/room_protocol.h"
#include "platform/rtc/rtc_media.h"

#include <QAudioFormat>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <memory>

class QAudioSink;

namespace rtc {

class MixedVoiceDevice;

// What a room plays: every remote voice through its own jitter buffer and decoder, mixed
// into one output on the system's default loudspeaker, on the audio thread. The mix is
// also the far end of the room's own microphones' echo cancellers. Without a device (none
// attached, or it went away) the lesson goes on silently and the output comes back when
// a device appears. The public calls may come from any thread; they take effect on the
// audio thread in call order.
class VoicePlayout : public VoiceOutput {
    Q_OBJECT
public:
    // `useDevice` false: nothing is played; the caller takes the mix through `pull`.
    explicit VoicePlayout(bool useDevice);
    ~VoicePlayout() override;

    void addStream(const QString& sid) override;
    void removeStream(const QString& sid) override;
    void receive(const QString& sid, const protocol::AudioPacket& packet) override;
    void attachCapture(VoiceInput* capture) override;
    void detachCapture(VoiceInput* capture) override;
    void refreshDevice() override;
    QList<float> pull(int frames) override;
    bool isPlayingToDevice() override;

private:
    friend class MixedVoiceDevice;
    struct Stream {
        JitterBuffer buffer;
        VoiceDecoder decoder;
    };

    void post(std::function<void()> work);
    void mixFrame(float* out);
    // The loudspeaker takes one more frame.
    void noteDeviceFrame();
    void openDevice();
    void closeDevice();

    bool useDevice;
    QElapsedTimer steady;
    QHash<QString, std::shared_ptr<Stream>> streams;
    QList<QPointer<VoiceInput>> captures;
    float gain = 1.0f;
    // The loudspeaker's latest pulls, in frames, the one under way, and the largest.
    std::deque<int> recentPulls;
    int pulling = 0;
    qint64 lastDeviceFrameMs = 0;
    int pullFrames = 1;
    QAudioSink* sink = nullptr;
    MixedVoiceDevice* mixed = nullptr;
    QByteArray deviceId;
    QTimer retry;
};

}  // namespace rtc
