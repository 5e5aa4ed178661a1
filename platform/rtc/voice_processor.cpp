#include "platform/rtc/voice_processor.h"

#include "platform/rtc/audio_samples.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <vector>

namespace rtc {

namespace {

// What passes between playing a sample and hearing it back in the microphone, through
// the output and input buffers; the delay-agnostic canceller refines it from the signals.
constexpr int nominalEchoDelayMs = 60;

const webrtc::StreamConfig voiceStream(voiceSampleRate, 1);

}  // namespace

VoiceProcessor::VoiceProcessor(const AudioCaptureOptions& options)
    : echoCancellation(options.echoCancellation)
{
    // Typing-noise detection needs key presses reported with each chunk, which a room
    // client does not see: the option is accepted and has no effect.
    if (!options.echoCancellation && !options.noiseSuppression && !options.autoGainControl && !options.highPassFilter)
        return;
    webrtc::Config config;
    // Desktop echo paths are long and their delay unknown: the extended filter and the
    // delay estimator are made for that.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    processing.reset(webrtc::AudioProcessing::Create(config));
    if (!processing)
        return;
    processing->echo_cancellation()->Enable(options.echoCancellation);
    processing->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
    processing->noise_suppression()->Enable(options.noiseSuppression);
    processing->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    processing->gain_control()->Enable(options.autoGainControl);
    processing->high_pass_filter()->Enable(options.highPassFilter);
}

VoiceProcessor::~VoiceProcessor() = default;

void VoiceProcessor::processCaptured(float* chunk)
{
    if (!processing)
        return;
    if (echoCancellation)
        processing->set_stream_delay_ms(nominalEchoDelayMs);
    float* channels[] = {chunk};
    // On failure the chunk is left as captured: unprocessed sound beats silence.
    processing->ProcessStream(channels, voiceStream, voiceStream, channels);
}

void VoiceProcessor::analyzePlayed(const float* chunk)
{
    if (!processing || !echoCancellation)
        return;
    // The library asks for writable buffers although it only reads the far end.
    std::vector<float> copy(chunk, chunk + voiceChunkSamples);
    float* channels[] = {copy.data()};
    processing->ProcessReverseStream(channels, voiceStream, voiceStream, channels);
}

}  // namespace rtc
