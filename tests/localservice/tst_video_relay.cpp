// What the room hub keeps of a video track for a receiver that reads slowly: frames are
// dropped, but never so that a frame it relays cannot be decoded.
#include "localservice/peer_send_queue.h"
#include "platform/rtc/i420_picture.h"
#include "platform/rtc/room_protocol.h"
#include "platform/rtc/vp8_decoder.h"
#include "platform/rtc/vp8_encoder.h"
#include "tests/rtc/video_pictures.h"

#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

using namespace rtc;

namespace {

const QString sid = QStringLiteral("TR_camera");
const QSize pictureSize(320, 180);

QImage source(qint64 sequence)
{
    return video_pictures::camera(int(sequence), pictureSize);
}

}  // namespace

class VideoRelayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void slowReceiverDecodesEveryFrameItGets()
    {
        QWebSocketServer server(QStringLiteral("hub"), QWebSocketServer::NonSecureMode);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QWebSocket receiver;
        receiver.open(server.serverUrl());
        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QWebSocket> hubSide(server.nextPendingConnection());
        QTRY_COMPARE(receiver.state(), QAbstractSocket::ConnectedState);
        // The socket takes about one frame; the rest waits in the queue, as for a receiver
        // whose link is slower than the track.
        localservice::PeerSendQueue queue(*hubSide, {.socketBytes = 2048, .queuedBytes = 1024 * 1024});
        QObject::connect(hubSide.get(), &QWebSocket::bytesWritten, [&queue] { queue.drain(); });

        QList<protocol::VideoPacket> received;
        QObject::connect(&receiver, &QWebSocket::binaryMessageReceived, [&](const QByteArray& message) {
            if (const auto frame = protocol::decodeFrame(message))
                if (const auto packet = protocol::videoPacketOf(*frame))
                    received.append(*packet);
        });

        Vp8Encoder encoder({30, 400'000, false});
        bool keyFrameAsked = false;
        int streamsLost = 0;
        qint64 lastBase = -1;
        constexpr qint64 frames = 150;
        // The last frame is a key frame, so that it surely arrives.
        for (qint64 sequence = 0; sequence <= frames; ++sequence) {
            const bool keyFrame = std::exchange(keyFrameAsked, false) || sequence == frames;
            const std::optional<EncodedVideoFrame> encoded = encoder.encode(toI420(source(sequence), QSize()), keyFrame);
            QVERIFY(encoded);
            const protocol::VideoPacket packet{sequence, 0, encoded->keyFrame, encoded->layer,
                                               encoded->keyFrame ? -1 : lastBase, encoded->data};
            if (encoded->layer == 0)
                lastBase = sequence;
            if (!queue.sendVideo(sid, protocol::encodeVideoPacket(sid, packet), packet.keyFrame, packet.layer == 0, 3)) {
                // As the hub does: the sender is asked for a key frame.
                keyFrameAsked = true;
                ++streamsLost;
            }
            // The receiver reads now and then, in bursts.
            if (sequence % 8 == 7)
                QCoreApplication::processEvents();
        }
        QTRY_VERIFY(!received.isEmpty() && received.last().sequence == frames);

        QVERIFY2(received.size() < frames, "the slow receiver lost frames");
        QVERIFY2(streamsLost > 0, "a base frame had to go at least once");
        Vp8Decoder decoder;
        std::optional<qint64> decodingFrom;
        int keyFrames = 0;
        for (const protocol::VideoPacket& packet : received) {
            // Every frame relayed follows the frames the receiver has.
            QVERIFY2(packet.keyFrame || (decodingFrom && packet.reference == *decodingFrom),
                     qPrintable(QStringLiteral("frame %1 refers to %2").arg(packet.sequence).arg(packet.reference)));
            keyFrames += packet.keyFrame ? 1 : 0;
            if (packet.layer == 0)
                decodingFrom = packet.sequence;
            QVERIFY(decoder.decode(packet.payload));
            const double quality = video_pictures::psnr(source(packet.sequence), decoder.takePicture());
            QVERIFY2(quality >= 30, qPrintable(QStringLiteral("frame %1: %2 dB").arg(packet.sequence).arg(quality)));
        }
        // One to start, one after each lost stream (asks close together make one).
        QVERIFY(keyFrames >= 2 && keyFrames <= streamsLost + 2);
    }
};

QTEST_MAIN(VideoRelayTest)
#include "tst_video_relay.moc"
