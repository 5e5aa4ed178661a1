#include "platform/rtc/room_protocol.h"
#include "tests/fuzz/fuzz_targets.h"

#include <QtEndian>

namespace protocol = rtc::protocol;

namespace {

// Receivers count and time frames by these; a number outside it would be a conversion of a
// double they cannot hold.
bool isFrameNumber(qint64 number)
{
    return number >= 0 && number <= (qint64(1) << 53);
}

void checkAudio(const protocol::FrameMessage& frame)
{
    const std::optional<protocol::AudioPacket> packet = protocol::audioPacketOf(frame);
    if (!packet)
        return;
    fuzz::require(isFrameNumber(packet->sentAtMs), "a sound packet's time out of range");
    fuzz::require(!packet->payload.isEmpty() && packet->payload.size() <= protocol::maxAudioPayloadBytes,
                  "a sound packet's payload out of range");
    // What a sender writes, its receivers read back the same.
    const auto again = protocol::decodeFrame(protocol::encodeAudioPacket(QStringLiteral("a"), *packet));
    const auto read = again ? protocol::audioPacketOf(*again) : std::nullopt;
    fuzz::require(read && read->sequence == packet->sequence && read->sentAtMs == packet->sentAtMs
                      && read->payload == packet->payload,
                  "a sound packet does not read back as it was written");
}

void checkVideo(const protocol::FrameMessage& frame)
{
    const std::optional<protocol::VideoPacket> packet = protocol::videoPacketOf(frame);
    if (!packet)
        return;
    fuzz::require(isFrameNumber(packet->sequence) && isFrameNumber(packet->sentAtMs),
                  "a video frame's sequence or time out of range");
    fuzz::require(packet->layer == 0 || packet->layer == 1, "a video frame's layer out of range");
    fuzz::require(packet->reference == -1 || isFrameNumber(packet->reference), "a video frame's base out of range");
    fuzz::require(!packet->payload.isEmpty(), "a video frame without a picture");
    const auto again = protocol::decodeFrame(protocol::encodeVideoPacket(QStringLiteral("v"), *packet));
    const auto read = again ? protocol::videoPacketOf(*again) : std::nullopt;
    fuzz::require(read && read->sequence == packet->sequence && read->sentAtMs == packet->sentAtMs
                      && read->keyFrame == packet->keyFrame && read->layer == packet->layer
                      && read->reference == packet->reference && read->payload == packet->payload,
                  "a video frame does not read back as it was written");
}

// A data packet the hub takes in is relayed with its sender in place of its room: what
// receivers read must be what was sent.
void checkData(const QByteArray& message)
{
    const std::optional<protocol::DataPacket> packet = protocol::decodeDataPacket(message);
    if (!packet)
        return;
    protocol::DataPacket relayed = *packet;
    relayed.roomOrSender = QStringLiteral("sender");
    const auto read = protocol::decodeDataPacket(protocol::encodeDataPacket(relayed));
    fuzz::require(read && read->roomOrSender == relayed.roomOrSender && read->topic == packet->topic
                      && read->reliable == packet->reliable && read->payload == packet->payload,
                  "a relayed data packet reads differently from the one sent");
}

// The hub relays a frame with its sender's identity added to the header; receivers must
// read the same numbers from it as the hub did.
void checkRelay(const protocol::FrameMessage& frame, const protocol::FrameTiming& timing)
{
    QJsonObject header = frame.header;
    header.insert(QStringLiteral("identity"), QStringLiteral("sender"));
    const QByteArray relayed = protocol::encodeFrame(header, frame.picture);
    // A header that grew past the limit is dropped by receivers, as any oversized one.
    if (qFromBigEndian<quint32>(relayed.constData()) > quint32(protocol::maxControlBytes))
        return;
    const auto received = protocol::decodeFrame(relayed);
    const auto receivedTiming = received ? protocol::frameTimingOf(*received) : std::nullopt;
    fuzz::require(receivedTiming && receivedTiming->sequence == timing.sequence
                      && receivedTiming->sentAtMs == timing.sentAtMs && received->picture == frame.picture,
                  "a relayed frame reads differently from the one sent");
}

}  // namespace

namespace fuzz {

void roomFrames(QByteArrayView bytes)
{
    const QByteArray message = bytes.toByteArray();
    protocol::decodeControl(message);
    checkData(message);
    const std::optional<protocol::FrameMessage> frame = protocol::decodeFrame(message);
    if (!frame)
        return;
    const std::optional<protocol::FrameTiming> timing = protocol::frameTimingOf(*frame);
    if (!timing) {
        fuzz::require(!protocol::audioPacketOf(*frame) && !protocol::videoPacketOf(*frame),
                      "a packet read from a frame whose sequence or time is malformed");
        return;
    }
    fuzz::require(isFrameNumber(timing->sequence) && isFrameNumber(timing->sentAtMs),
                  "a frame's sequence or time out of range");
    checkAudio(*frame);
    checkVideo(*frame);
    checkRelay(*frame, *timing);
}

}  // namespace fuzz
