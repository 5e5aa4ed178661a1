#include "platform/rtc/opus_voice_codec.h"

#include "platform/rtc/audio_samples.h"
#include "platform/rtc/room_protocol.h"

#include <algorithm>
#include <cmath>
#include <opus/opus.h>

namespace rtc {

namespace {

// Speech at wide band stays clear at this rate; it is a small part of a video frame.
constexpr opus_int32 voiceBitrate = 32000;
// The encoder's effort: its upper half costs much more time for little gain on speech.
constexpr int voiceComplexity = 5;

void makeSafe(float* frame)
{
    for (int i = 0; i < voiceFrameSamples; ++i)
        frame[i] = std::isfinite(frame[i]) ? std::clamp(frame[i], -1.0f, 1.0f) : 0.0f;
}

bool isOneVoiceFrame(const QByteArray& packet)
{
    const auto* data = reinterpret_cast<const unsigned char*>(packet.constData());
    return !packet.isEmpty() && packet.size() <= protocol::maxAudioPayloadBytes && opus_packet_get_nb_channels(data) == 1
           && opus_packet_get_nb_samples(data, opus_int32(packet.size()), voiceSampleRate) == voiceFrameSamples;
}

}  // namespace

VoiceEncoder::VoiceEncoder()
{
    int error = OPUS_OK;
    encoder = opus_encoder_create(voiceSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK) {
        encoder = nullptr;
        return;
    }
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(voiceBitrate));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(voiceComplexity));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    // Lost packets are expected: each packet also carries a coarse copy of the one
    // before, which the receiver uses when that one is lost.
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(10));
}

VoiceEncoder::~VoiceEncoder()
{
    if (encoder)
        opus_encoder_destroy(encoder);
}

QByteArray VoiceEncoder::encode(const float* frame)
{
    if (!encoder)
        return {};
    QByteArray packet(protocol::maxAudioPayloadBytes, Qt::Uninitialized);
    const opus_int32 length = opus_encode_float(encoder, frame, voiceFrameSamples,
                                                reinterpret_cast<unsigned char*>(packet.data()),
                                                opus_int32(packet.size()));
    if (length <= 0)
        return {};
    packet.truncate(length);
    return packet;
}

VoiceDecoder::VoiceDecoder()
{
    int error = OPUS_OK;
    decoder = opus_decoder_create(voiceSampleRate, 1, &error);
    if (error != OPUS_OK)
        decoder = nullptr;
}

VoiceDecoder::~VoiceDecoder()
{
    if (decoder)
        opus_decoder_destroy(decoder);
}

bool VoiceDecoder::decode(const QByteArray& packet, float* frame)
{
    if (decoder && isOneVoiceFrame(packet)
        && opus_decode_float(decoder, reinterpret_cast<const unsigned char*>(packet.constData()),
                             opus_int32(packet.size()), frame, voiceFrameSamples, 0)
               == voiceFrameSamples) {
        makeSafe(frame);
        return true;
    }
    conceal(frame);
    return false;
}

void VoiceDecoder::conceal(float* frame, const QByteArray& following)
{
    const bool recoverable = isOneVoiceFrame(following);
    const auto* data = recoverable ? reinterpret_cast<const unsigned char*>(following.constData()) : nullptr;
    if (!decoder
        || opus_decode_float(decoder, data, recoverable ? opus_int32(following.size()) : 0, frame, voiceFrameSamples,
                             recoverable ? 1 : 0)
               != voiceFrameSamples)
        std::fill(frame, frame + voiceFrameSamples, 0.0f);
    makeSafe(frame);
}

}  // namespace rtc
