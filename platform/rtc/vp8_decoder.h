#pragma once

#include "platform/rtc/video_codec.h"

#include <memory>

struct vpx_codec_ctx;

namespace rtc {

// Decodes one VP8 stream.
class Vp8Decoder : public VideoDecoder {
public:
    Vp8Decoder();
    ~Vp8Decoder() override;
    Vp8Decoder(const Vp8Decoder&) = delete;
    Vp8Decoder& operator=(const Vp8Decoder&) = delete;

    bool decode(const QByteArray& frame) override;
    QImage takePicture() override;

private:
    std::unique_ptr<vpx_codec_ctx> codec;
};

}  // namespace rtc
