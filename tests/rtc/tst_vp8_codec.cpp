#include "platform/rtc/i420_picture.h"
#include "platform/rtc/vp8_decoder.h"
#include "platform/rtc/vp8_encoder.h"
#include "tests/rtc/video_pictures.h"

#include <QtTest>

using namespace rtc;

using video_pictures::cameraTrack;
using video_pictures::shareTrack;
using video_pictures::TrackShape;

Q_DECLARE_METATYPE(video_pictures::TrackShape)

class Vp8CodecTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyFramesComeFirstAndWhenAskedOnly()
    {
        Vp8Encoder encoder(cameraTrack.settings());
        QList<EncodedVideoFrame> frames;
        for (int index = 0; index < 40; ++index) {
            const std::optional<EncodedVideoFrame> frame =
                encoder.encode(toI420(video_pictures::camera(index, QSize(320, 180)), QSize()), index == 25);
            QVERIFY(frame);
            frames << *frame;
        }
        for (int index = 0; index < frames.size(); ++index) {
            QCOMPARE(frames[index].keyFrame, index == 0 || index == 25);
            // Base and upper layer take turns, starting again at each key frame.
            QCOMPARE(frames[index].layer, (index < 25 ? index : index - 25) % 2);
        }

        // A new size starts a new stream, with a key frame.
        const std::optional<EncodedVideoFrame> resized =
            encoder.encode(toI420(video_pictures::camera(40, QSize(640, 360)), QSize()), false);
        QVERIFY(resized && resized->keyFrame);
        QCOMPARE(resized->size, QSize(640, 360));
    }

    void bitRateStaysAtTheTracksCap_data()
    {
        QTest::addColumn<TrackShape>("track");
        QTest::newRow("camera 1280x720 at 30 frames/s") << cameraTrack;
        QTest::newRow("share 1920x1080 at 15 frames/s") << shareTrack;
    }

    // Ten seconds of pictures that change all the time: the rate control spends the cap and
    // no more (the key frame that starts the stream included).
    void bitRateStaysAtTheTracksCap()
    {
        QFETCH(TrackShape, track);
        Vp8Encoder encoder(track.settings());
        qint64 bytes = 0;
        const int frames = track.frameRate * 10;
        for (int index = 0; index < frames; ++index) {
            QImage picture = track.picture(index);
            if (track.screen) {
                // Scrolling every frame: the hardest a text screen gets.
                picture = video_pictures::textScreen(index * 15, track.size);
            }
            if (const std::optional<EncodedVideoFrame> frame = encoder.encode(toI420(picture, track.size), false))
                bytes += frame->data.size();
        }
        const double bitsPerSecond = bytes * 8 / 10.0;
        QVERIFY2(bitsPerSecond <= track.maxBitrate * 1.10 && bitsPerSecond >= track.maxBitrate * 0.90,
                 qPrintable(QStringLiteral("%1 bit/s for a cap of %2").arg(bitsPerSecond, 0, 'f', 0).arg(track.maxBitrate)));
    }

    // Frames of the upper layer dropped on the way, as a hub does for a slow receiver: the
    // base frames decode to exactly what a receiver of every frame sees.
    void droppedUpperLayerFramesNeverBreakDecoding()
    {
        Vp8Encoder encoder(cameraTrack.settings());
        Vp8Decoder everything;
        Vp8Decoder baseOnly;
        int compared = 0;
        for (int index = 0; index < 60; ++index) {
            const QImage source = video_pictures::camera(index);
            const std::optional<EncodedVideoFrame> frame = encoder.encode(toI420(source, QSize()), false);
            if (!frame)
                continue;
            QVERIFY(everything.decode(frame->data));
            const QImage full = everything.takePicture();
            QVERIFY(!full.isNull());
            QVERIFY2(video_pictures::psnr(source, full) >= 30, qPrintable(QString::number(index)));
            if (frame->layer != 0)
                continue;
            QVERIFY(baseOnly.decode(frame->data));
            QCOMPARE(baseOnly.takePicture(), full);
            ++compared;
        }
        QVERIFY(compared >= 25);
    }

    // A text-heavy screen shared at the share's cap: readable from its key frame on, and
    // sharp once the frames after it have refined it, also across a scroll.
    void sharedTextStaysSharp()
    {
        Vp8Encoder encoder(shareTrack.settings());
        Vp8Decoder decoder;
        QList<double> quality;
        for (int index = 0; index < 45; ++index) {
            const QImage source = shareTrack.picture(index);
            const std::optional<EncodedVideoFrame> frame = encoder.encode(toI420(source, shareTrack.size), false);
            QVERIFY(frame);
            QVERIFY(decoder.decode(frame->data));
            quality << video_pictures::psnr(source, decoder.takePicture());
        }
        QVERIFY2(*std::min_element(quality.begin(), quality.end()) >= 32, qPrintable(QString::number(quality.first())));
        QList<double> afterFirstSecond = quality.mid(15);
        std::sort(afterFirstSecond.begin(), afterFirstSecond.end());
        const double median = afterFirstSecond[afterFirstSecond.size() / 2];
        QVERIFY2(median >= 35, qPrintable(QStringLiteral("%1 dB").arg(median)));
    }

    void brokenFramesAreRefused()
    {
        Vp8Decoder decoder;
        QVERIFY(!decoder.decode(QByteArray("not a frame")));
        QVERIFY(!decoder.decode(QByteArray()));
        QVERIFY(decoder.takePicture().isNull());
    }
};

QTEST_MAIN(Vp8CodecTest)
#include "tst_vp8_codec.moc"
