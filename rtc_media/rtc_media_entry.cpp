#include "rtc_media/rtc_media_entry.h"

#include "platform/rtc/system_camera.h"
#include "platform/rtc/system_devices.h"
#include "platform/rtc/vp8_decoder.h"
#include "platform/rtc/vp8_encoder.h"
#include "platform/rtc/voice_capture.h"
#include "platform/rtc/voice_playout.h"

namespace rtc_media {

namespace {

rtc::VoiceInput* createVoiceInput(int inputRate, const rtc::AudioCaptureOptions& options)
{
    return new rtc::VoiceCapture(inputRate, options);
}

rtc::VoiceOutput* createVoiceOutput(bool useDevice)
{
    return new rtc::VoicePlayout(useDevice);
}

std::unique_ptr<rtc::VideoEncoder> createVideoEncoder(const rtc::VideoEncoderSettings& settings)
{
    return std::make_unique<rtc::Vp8Encoder>(settings);
}

std::unique_ptr<rtc::VideoDecoder> createVideoDecoder()
{
    return std::make_unique<rtc::Vp8Decoder>();
}

}  // namespace

const rtc::RtcMedia& entry()
{
    static const rtc::RtcMedia media{
        &rtc::systemAudioInputs,   &rtc::systemVideoInputs, &rtc::watchSystemDevices, &rtc::findSystemMicrophone,
        &createVoiceInput,         &createVoiceOutput,      &rtc::openSystemCamera,  &createVideoEncoder,
        &createVideoDecoder,
    };
    return media;
}

}  // namespace rtc_media
