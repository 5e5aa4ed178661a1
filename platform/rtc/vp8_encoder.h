#pragma once

#include "platform/rtc/video_codec.h"

#include <memory>

struct vpx_codec_ctx;

namespace rtc {

// VP8 in real time for one video track, with the codec's own rate control holding the
// track's bit rate at its cap (constant bit rate over a one-second buffer) and two
// temporal layers: every other frame is a base frame predicted only from the base frame
// before it, the frames between are predicted from that base frame and update nothing.
// Key frames come only when asked for, at the first picture and when the size changes.
class Vp8Encoder : public VideoEncoder {
public:
    explicit Vp8Encoder(VideoEncoderSettings settings);
    ~Vp8Encoder() override;
    Vp8Encoder(const Vp8Encoder&) = delete;
    Vp8Encoder& operator=(const Vp8Encoder&) = delete;

    std::optional<EncodedVideoFrame> encode(const I420Picture& picture, bool keyFrame) override;

private:
    bool open(QSize size);
    void close();

    VideoEncoderSettings settings;
    std::unique_ptr<vpx_codec_ctx> codec;
    QSize openSize;
    qint64 frameIndex = 0;
    bool nextIsBase = true;
};

}  // namespace rtc
