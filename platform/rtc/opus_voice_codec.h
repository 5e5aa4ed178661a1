#pragma once

#include <QByteArray>

struct OpusEncoder;
struct OpusDecoder;

namespace rtc {

// Opus at the room's rate, mono, one 20 ms frame (voiceFrameSamples) per packet.
class VoiceEncoder {
public:
    VoiceEncoder();
    ~VoiceEncoder();
    VoiceEncoder(const VoiceEncoder&) = delete;
    VoiceEncoder& operator=(const VoiceEncoder&) = delete;

    // One packet for one frame of samples; empty when the codec fails.
    QByteArray encode(const float* frame);

private:
    OpusEncoder* encoder = nullptr;
};

class VoiceDecoder {
public:
    VoiceDecoder();
    ~VoiceDecoder();
    VoiceDecoder(const VoiceDecoder&) = delete;
    VoiceDecoder& operator=(const VoiceDecoder&) = delete;

    // One frame from one packet. A packet that is not one 20 ms mono frame, or that the
    // codec cannot read, fills the frame by concealment instead and answers false.
    bool decode(const QByteArray& packet, float* frame);
    // A frame in place of a lost packet: rebuilt from the redundancy that the packet after
    // it carries when that one is at hand (`following`), else continued from what came
    // before.
    void conceal(float* frame, const QByteArray& following = {});

private:
    OpusDecoder* decoder = nullptr;
};

}  // namespace rtc
