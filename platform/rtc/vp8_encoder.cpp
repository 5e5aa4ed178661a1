#include "platform/rtc/vp8_encoder.h"

#include <QThread>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

namespace rtc {

namespace {

// Base frames refer to the last base frame only and replace it; frames of the upper layer
// refer to it too but change no reference and no probability table, so losing one costs
// nothing later.
constexpr vpx_enc_frame_flags_t baseFlags =
    VP8_EFLAG_NO_REF_GF | VP8_EFLAG_NO_REF_ARF | VP8_EFLAG_NO_UPD_GF | VP8_EFLAG_NO_UPD_ARF;
constexpr vpx_enc_frame_flags_t upperFlags = baseFlags | VP8_EFLAG_NO_UPD_LAST | VP8_EFLAG_NO_UPD_ENTROPY;

// The base layer's share of the track's bit rate.
constexpr double baseLayerShare = 0.6;

}  // namespace

Vp8Encoder::Vp8Encoder(VideoEncoderSettings settings)
    : settings(settings)
{
}

Vp8Encoder::~Vp8Encoder()
{
    close();
}

void Vp8Encoder::close()
{
    if (codec)
        vpx_codec_destroy(codec.get());
    codec.reset();
    openSize = {};
}

bool Vp8Encoder::open(QSize size)
{
    close();
    vpx_codec_enc_cfg_t config;
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
        return false;
    const unsigned kbps = unsigned(qMax(100, settings.maxBitrate / 1000));
    config.g_w = unsigned(size.width());
    config.g_h = unsigned(size.height());
    // The rate control spends bitrate / frame rate per frame: the time base must be the
    // frame rate (timestamps count frames), or the layers' budgets come out wrong.
    config.g_timebase = {1, qMax(1, settings.frameRate)};
    config.g_threads = unsigned(qBound(1, QThread::idealThreadCount() / 2, 4));
    config.g_lag_in_frames = 0;
    config.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    config.rc_end_usage = VPX_CBR;
    config.rc_target_bitrate = kbps;
    config.rc_min_quantizer = 2;
    config.rc_max_quantizer = 63;
    config.rc_undershoot_pct = 100;
    config.rc_overshoot_pct = 15;
    // A shared screen is mostly still, and its key frame is what a receiver reads text from
    // until the next frames sharpen it: its buffer is larger, so that key frame gets more.
    config.rc_buf_initial_sz = settings.screenContent ? 1500 : 500;
    config.rc_buf_optimal_sz = settings.screenContent ? 1500 : 600;
    config.rc_buf_sz = settings.screenContent ? 2500 : 1000;
    // Under a burst of change the rate control skips a frame rather than go over the cap.
    config.rc_dropframe_thresh = 30;
    config.kf_mode = VPX_KF_DISABLED;
    config.ts_number_layers = 2;
    config.ts_periodicity = 2;
    config.ts_layer_id[0] = 0;
    config.ts_layer_id[1] = 1;
    config.ts_rate_decimator[0] = 2;
    config.ts_rate_decimator[1] = 1;
    config.ts_target_bitrate[0] = unsigned(kbps * baseLayerShare);
    config.ts_target_bitrate[1] = kbps;

    auto created = std::make_unique<vpx_codec_ctx>();
    if (vpx_codec_enc_init(created.get(), vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK)
        return false;
    codec = std::move(created);
    openSize = size;
    // The fastest real-time speed that still keeps text sharp; no noise filter, which
    // blurs text and costs time.
    vpx_codec_control(codec.get(), VP8E_SET_CPUUSED, -6);
    vpx_codec_control(codec.get(), VP8E_SET_NOISE_SENSITIVITY, 0);
    vpx_codec_control(codec.get(), VP8E_SET_STATIC_THRESHOLD, 1);
    vpx_codec_control(codec.get(), VP8E_SET_TOKEN_PARTITIONS, VP8_ONE_TOKENPARTITION);
    // A key frame may take a few frames' worth of bits, not the whole buffer.
    vpx_codec_control(codec.get(), VP8E_SET_MAX_INTRA_BITRATE_PCT, settings.screenContent ? 1200u : 300u);
    if (settings.screenContent)
        vpx_codec_control(codec.get(), VP8E_SET_SCREEN_CONTENT_MODE, 1u);
    frameIndex = 0;
    nextIsBase = true;
    return true;
}

std::optional<EncodedVideoFrame> Vp8Encoder::encode(const I420Picture& picture, bool keyFrame)
{
    if (picture.isNull())
        return std::nullopt;
    const QSize size(picture.width, picture.height);
    if (size != openSize) {
        if (!open(size))
            return std::nullopt;
        keyFrame = true;
    }
    vpx_image_t image;
    // The codec only reads the planes.
    auto* planes = reinterpret_cast<unsigned char*>(const_cast<char*>(picture.planes.constData()));
    if (!vpx_img_wrap(&image, VPX_IMG_FMT_I420, unsigned(picture.width), unsigned(picture.height), 1, planes))
        return std::nullopt;

    if (keyFrame)
        nextIsBase = true;
    const int layer = nextIsBase ? 0 : 1;
    nextIsBase = !nextIsBase;
    vpx_codec_control(codec.get(), VP8E_SET_TEMPORAL_LAYER_ID, layer);
    const vpx_enc_frame_flags_t flags = (layer == 0 ? baseFlags : upperFlags) | (keyFrame ? VPX_EFLAG_FORCE_KF : 0);
    if (vpx_codec_encode(codec.get(), &image, frameIndex++, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) {
        // The next frame starts the stream afresh.
        close();
        return std::nullopt;
    }
    std::optional<EncodedVideoFrame> encoded;
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(codec.get(), &iterator)) {
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        if (!encoded)
            encoded = EncodedVideoFrame{{}, false, layer, size};
        encoded->data.append(static_cast<const char*>(packet->data.frame.buf), qsizetype(packet->data.frame.sz));
        encoded->keyFrame = encoded->keyFrame || (packet->data.frame.flags & VPX_FRAME_IS_KEY);
    }
    if (encoded && encoded->keyFrame)
        encoded->layer = 0;
    return encoded;
}

}  // namespace rtc
