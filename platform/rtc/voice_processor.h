#pragma once

#include "platform/rtc/media_types.h"

#include <memory>

namespace webrtc {
class AudioProcessing;
}

namespace rtc {

// The microphone's clean-up before encoding: echo cancellation, noise suppression,
// automatic gain and the high-pass filter as the capture options ask, by the WebRTC
// audio-processing library. It works on 10 ms chunks (voiceChunkSamples) at the room's
// rate. The echo canceller learns the echo from `analyzePlayed`, which gets what the
// room plays. Not thread-safe: one thread drives both directions.
class VoiceProcessor {
public:
    explicit VoiceProcessor(const AudioCaptureOptions& options);
    ~VoiceProcessor();

    // Whether any processing is switched on; when not, chunks pass unchanged.
    bool isActive() const { return processing != nullptr; }
    // Cleans one captured chunk in place.
    void processCaptured(float* chunk);
    // One chunk of what the loudspeaker plays (the far end).
    void analyzePlayed(const float* chunk);

private:
    std::unique_ptr<webrtc::AudioProcessing> processing;
    bool echoCancellation = false;
};

}  // namespace rtc
