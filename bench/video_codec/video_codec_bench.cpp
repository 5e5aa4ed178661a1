// The lesson's two video tracks with the VP8 codec: the camera (1280 x 720 at 30 frames/s,
// at most 1.7 Mbit/s) and a text-heavy screen share (1920 x 1080 at 15 frames/s, at most
// 2.5 Mbit/s). For each, first the codec alone over ten seconds of pictures: encoding time
// per frame, bits a second, and picture quality (PSNR) against JPEG at the same bytes a
// second; then the track through the room hub to a receiver for ten seconds: frames
// delivered a second, capture-to-display latency, and the UI thread's busiest frame beside
// the same measure without video. Run it pinned to two cores:
//   taskset -c 0,1 build/bench/video_codec/bench_video_codec
#include "platform/rtc/i420_picture.h"
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/participant.h"
#include "platform/rtc/remote_video_track.h"
#include "platform/rtc/vp8_decoder.h"
#include "platform/rtc/vp8_encoder.h"
#include "bench/quick_mode.h"
#include "bench/side_by_side.h"
#include "bench/event_loop_stalls.h"
#include "tests/rtc/room_fixture.h"
#include "tests/rtc/video_pictures.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

const int seconds = bench::fullOrQuick(10, 1);
// Before measuring: the UI thread's idle frames, and the track's start.
const int settleMs = bench::fullOrQuick(2000, 200);

using video_pictures::TrackShape;

const TrackShape tracks[] = {video_pictures::cameraTrack, video_pictures::shareTrack};

QByteArray jpegOf(const QImage& picture, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", quality);
    return bytes;
}

// The frame's number, written as 16 black or white blocks along the top, survives the codec.
void markIndex(QImage& picture, int index)
{
    for (int bit = 0; bit < 16; ++bit)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                picture.setPixel(bit * 32 + x, y, (index >> bit) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
}

int markedIndex(const QImage& picture, QSize sent)
{
    int index = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const QPoint centre((bit * 32 + 16) * picture.width() / sent.width(), 16 * picture.height() / sent.height());
        if (qGray(picture.pixel(centre)) > 128)
            index |= 1 << bit;
    }
    return index;
}

void codecAlone(const TrackShape& track)
{
    rtc::Vp8Encoder encoder(track.settings());
    rtc::Vp8Decoder decoder;
    QList<double> encodeMs, jpegMs, ours, theirs;
    qint64 bytes = 0;
    const int frames = track.frameRate * seconds;
    QList<QImage> pictures;
    for (int index = 0; index < frames; ++index) {
        const QImage picture = track.picture(index);
        QElapsedTimer clock;
        clock.start();
        const std::optional<rtc::EncodedVideoFrame> frame = encoder.encode(rtc::toI420(picture, track.size), false);
        encodeMs << clock.nsecsElapsed() / 1e6;
        if (!frame)
            continue;
        bytes += frame->data.size();
        decoder.decode(frame->data);
        if (index % 10 == 0) {
            ours << video_pictures::psnr(picture, decoder.takePicture());
            pictures << picture;
        }
    }
    // JPEG at the same bytes a second: the best quality whose pictures are no larger.
    const qint64 budget = bytes / frames;
    int quality = 95;
    while (quality > 5 && jpegOf(pictures.constFirst(), quality).size() > budget)
        quality -= 5;
    for (const QImage& picture : pictures) {
        QElapsedTimer clock;
        clock.start();
        const QByteArray jpeg = jpegOf(picture, quality);
        jpegMs << clock.nsecsElapsed() / 1e6;
        theirs << video_pictures::psnr(picture, QImage::fromData(jpeg, "JPEG"));
    }
    const double bitsPerSecond = bytes * 8.0 / seconds;
    std::printf("%s, codec alone:\n", track.name);
    std::printf("  encode time per frame: %.1f ms / JPEG %.1f ms = %.2fx (goal: under %.0f ms, the frame interval)\n",
                bench::median(encodeMs), bench::median(jpegMs), bench::median(encodeMs) / bench::median(jpegMs), 1000.0 / track.frameRate);
    std::printf("  bits a second: %.2f Mbit/s / cap %.2f Mbit/s = %.2fx (goal <= 1)\n", bitsPerSecond / 1e6,
                track.maxBitrate / 1e6, bitsPerSecond / track.maxBitrate);
    std::printf("  quality: %.1f dB / JPEG (quality %d) at the same bytes %.1f dB = %.2fx (goal >= 35 dB for the share)\n",
                bench::median(ours), quality, bench::median(theirs), bench::median(ours) / bench::median(theirs));
}

bool throughTheHub(const TrackShape& track)
{
    RoomFixture fixture;
    rtc::RoomPtr sender = fixture.join(QStringLiteral("tutor"), QStringLiteral("video"));
    rtc::RoomPtr receiver = fixture.join(QStringLiteral("student"), QStringLiteral("video"));
    auto published = rtc::makeShared(new rtc::LocalVideoTrack(
        track.screen ? rtc::TrackSource::ScreenShare : rtc::TrackSource::Camera, track.size, track.frameRate, track.maxBitrate));
    awaitTask(sender->localParticipant()->publishVideoTrack(published));
    std::shared_ptr<rtc::RemoteVideoTrack> received;
    QElapsedTimer waited;
    waited.start();
    while (!received && waited.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (const rtc::RemoteParticipantPtr& remote : receiver->remoteParticipants())
            for (const rtc::TrackPublicationPtr& publication : remote->trackPublications())
                if (auto video = std::dynamic_pointer_cast<rtc::RemoteVideoTrack>(publication->track()))
                    received = video;
    }
    if (!received) {
        std::fprintf(stderr, "the receiver never got the %s\n", track.name);
        return false;
    }

    // Pictures made beforehand, so that feeding them costs what a capture hands over.
    QList<QImage> pictures;
    for (int index = 0; index < track.frameRate; ++index)
        pictures << track.picture(index);
    QElapsedTimer clock;
    clock.start();
    QHash<int, qint64> fedAtUs;
    int fed = 0;
    QTimer feeding;
    feeding.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeding, &QTimer::timeout, [&] {
        QImage picture = pictures[fed % pictures.size()];
        markIndex(picture, fed % 65536);
        fedAtUs.insert(fed % 65536, clock.nsecsElapsed() / 1000);
        published->feedFrame(picture);
        ++fed;
    });
    int shown = 0;
    QList<double> latencyMs;
    // The received track outlives this measure (the room lets it go on a later turn of the
    // loop) and may still deliver a picture decoded meanwhile: the counting ends with it.
    QObject counting;
    QObject::connect(received.get(), &rtc::VideoTrack::frameChanged, &counting, [&](const QImage& picture) {
        ++shown;
        const auto at = fedAtUs.constFind(markedIndex(picture, track.size));
        if (at != fedAtUs.constEnd())
            latencyMs << (clock.nsecsElapsed() / 1000 - *at) / 1000.0;
    });
    const bench::Stall idle = bench::busiestFrame(settleMs);
    feeding.start(1000 / track.frameRate);
    bench::runFor(settleMs);
    shown = 0;
    latencyMs.clear();
    const qint64 bytesBefore = qint64(received->receiverStats().bytesReceived.value_or(0));
    const bench::Stall busiest = bench::busiestFrame(seconds * 1000);
    const double delivered = double(shown) / seconds;
    const double bitsPerSecond = (received->receiverStats().bytesReceived.value_or(0) - bytesBefore) * 8.0 / seconds;
    feeding.stop();
    awaitTask(published->stop());
    std::printf("%s, through the hub:\n", track.name);
    std::printf("  frames delivered a second: %.1f / the track's %d = %.2fx (goal 1)\n", delivered, track.frameRate,
                delivered / track.frameRate);
    std::printf("  bits a second received: %.2f Mbit/s / cap %.2f Mbit/s = %.2fx (goal <= 1)\n", bitsPerSecond / 1e6,
                track.maxBitrate / 1e6, bitsPerSecond / track.maxBitrate);
    std::printf("  capture to display: %.0f ms median / goal 150 ms = %.2fx\n", bench::median(latencyMs), bench::median(latencyMs) / 150);
    std::printf("  UI thread's busiest frame: %.1f ms (%.1f ms of it running) / %.1f ms without video = %.2fx (goal under 16 ms);"
                " 99th percentile %.2f ms / %.2f ms = %.2fx\n",
                busiest.wallMs, busiest.ownMs, idle.wallMs, idle.wallMs > 0 ? busiest.wallMs / idle.wallMs : 0.0,
                busiest.percentile99Ms, idle.percentile99Ms,
                idle.percentile99Ms > 0 ? busiest.percentile99Ms / idle.percentile99Ms : 0.0);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool completed = true;
    for (const TrackShape& track : tracks) {
        codecAlone(track);
        completed = throughTheHub(track) && completed;
    }
    return completed ? 0 : 1;
}
