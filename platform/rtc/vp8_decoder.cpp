#include "platform/rtc/vp8_decoder.h"

#include "platform/rtc/i420_picture.h"

#include <QThread>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

namespace rtc {

Vp8Decoder::Vp8Decoder()
{
    auto created = std::make_unique<vpx_codec_ctx>();
    vpx_codec_dec_cfg_t config{};
    config.threads = unsigned(qBound(1, QThread::idealThreadCount() / 2, 4));
    if (vpx_codec_dec_init(created.get(), vpx_codec_vp8_dx(), &config, 0) == VPX_CODEC_OK)
        codec = std::move(created);
}

Vp8Decoder::~Vp8Decoder()
{
    if (codec)
        vpx_codec_destroy(codec.get());
}

bool Vp8Decoder::decode(const QByteArray& frame)
{
    if (!codec || frame.isEmpty())
        return false;
    return vpx_codec_decode(codec.get(), reinterpret_cast<const uint8_t*>(frame.constData()), unsigned(frame.size()),
                            nullptr, 0)
           == VPX_CODEC_OK;
}

QImage Vp8Decoder::takePicture()
{
    if (!codec)
        return {};
    vpx_codec_iter_t iterator = nullptr;
    vpx_image_t* image = vpx_codec_get_frame(codec.get(), &iterator);
    if (!image || image->fmt != VPX_IMG_FMT_I420)
        return {};
    return fromI420(int(image->d_w), int(image->d_h), image->planes[VPX_PLANE_Y], image->stride[VPX_PLANE_Y],
                    image->planes[VPX_PLANE_U], image->stride[VPX_PLANE_U], image->planes[VPX_PLANE_V],
                    image->stride[VPX_PLANE_V]);
}

}  // namespace rtc
