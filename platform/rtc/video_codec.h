#pragma once

#include "platform/rtc/i420_picture.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <optional>

namespace rtc {

// One frame as the video codec wrote it.
struct EncodedVideoFrame {
    QByteArray data;
    bool keyFrame = false;
    // 0 for frames that later frames are predicted from; 1 for the frames between them,
    // which nothing refers to, so they can be dropped on the way without harm.
    int layer = 0;
    QSize size;
};

struct VideoEncoderSettings {
    int frameRate = 30;
    int maxBitrate = 1'700'000;
    // Screen content: sharp text, long still stretches.
    bool screenContent = false;
};

// The encoder of one video track. Not thread-safe: one thread at a time (the room uses
// one codec lane per track).
class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    // The next picture of the track, a key frame when asked (and at the first picture, and
    // when the size changed); none when the rate control skipped it (the stream stays
    // decodable) or the codec failed.
    virtual std::optional<EncodedVideoFrame> encode(const I420Picture& picture, bool keyFrame) = 0;
};

// The decoder of one received video track, fed its frames in the order they were sent.
// Not thread-safe: one thread at a time.
class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;
    // Takes the next frame into the stream's state; false when it cannot be decoded (the
    // stream then needs a key frame).
    virtual bool decode(const QByteArray& frame) = 0;
    // The picture of the frame decoded last, as RGB32; null when there is none or it was
    // taken already. Converting costs time: a receiver behind takes only its newest.
    virtual QImage takePicture() = 0;
};

}  // namespace rtc
