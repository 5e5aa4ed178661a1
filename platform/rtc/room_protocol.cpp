#include "platform/rtc/room_protocol.h"

#include <QJsonDocument>
#include <QtEndian>
#include <cmath>

namespace rtc::protocol {

QByteArray encodeFrame(const QJsonObject& header, const QByteArray& picture)
{
    const QByteArray head = QJsonDocument(header).toJson(QJsonDocument::Compact);
    QByteArray message(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(head.size()), message.data());
    message += head;
    message += picture;
    return message;
}

std::optional<FrameMessage> decodeFrame(const QByteArray& message)
{
    if (message.size() < 4)
        return std::nullopt;
    const quint32 headLength = qFromBigEndian<quint32>(message.constData());
    if (headLength > quint32(maxControlBytes) || qsizetype(headLength) > message.size() - 4)
        return std::nullopt;
    const QJsonDocument head = QJsonDocument::fromJson(message.mid(4, headLength));
    if (!head.isObject())
        return std::nullopt;
    return FrameMessage{head.object(), message.mid(4 + headLength)};
}

QByteArray encodeAudioPacket(const QString& sid, const AudioPacket& packet)
{
    return encodeFrame({{QStringLiteral("sid"), sid},
                        {QStringLiteral("seq"), int(packet.sequence)},
                        {QStringLiteral("ts"), double(packet.sentAtMs)}},
                       packet.payload);
}

namespace {

std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    constexpr double largest = double(qint64(1) << 53);
    const double number = value.toDouble(-1);
    if (!(number >= 0 && number <= largest) || number != std::floor(number))
        return std::nullopt;
    return qint64(number);
}

}  // namespace

std::optional<FrameTiming> frameTimingOf(const FrameMessage& frame)
{
    const std::optional<qint64> sequence = wholeNumber(frame.header.value(QStringLiteral("seq")));
    const std::optional<qint64> sentAt = wholeNumber(frame.header.value(QStringLiteral("ts")));
    if (!sequence || !sentAt)
        return std::nullopt;
    return FrameTiming{*sequence, *sentAt};
}

std::optional<AudioPacket> audioPacketOf(const FrameMessage& frame)
{
    const std::optional<FrameTiming> timing = frameTimingOf(frame);
    if (!timing || timing->sequence > 0xFFFF || frame.picture.isEmpty() || frame.picture.size() > maxAudioPayloadBytes)
        return std::nullopt;
    return AudioPacket{quint16(timing->sequence), timing->sentAtMs, frame.picture};
}

QByteArray encodeVideoPacket(const QString& sid, const VideoPacket& packet)
{
    return encodeFrame({{QStringLiteral("sid"), sid},
                        {QStringLiteral("seq"), double(packet.sequence)},
                        {QStringLiteral("ts"), double(packet.sentAtMs)},
                        {QStringLiteral("key"), packet.keyFrame},
                        {QStringLiteral("layer"), packet.layer},
                        {QStringLiteral("ref"), double(packet.reference)}},
                       packet.payload);
}

std::optional<VideoPacket> videoPacketOf(const FrameMessage& frame)
{
    const std::optional<FrameTiming> timing = frameTimingOf(frame);
    const double layer = frame.header.value(QStringLiteral("layer")).toDouble(-1);
    // The frame a frame depends on, or -1 for one that depends on none.
    const QJsonValue referenceValue = frame.header.value(QStringLiteral("ref"));
    const std::optional<qint64> reference =
        referenceValue.toDouble(0) == -1 ? std::optional<qint64>(-1) : wholeNumber(referenceValue);
    const bool keyFrame = frame.header.value(QStringLiteral("key")).toBool();
    if (!timing || (layer != 0 && layer != 1) || !reference || frame.picture.isEmpty())
        return std::nullopt;
    return VideoPacket{timing->sequence, timing->sentAtMs, keyFrame, keyFrame ? 0 : int(layer), *reference,
                       frame.picture};
}

std::optional<QJsonObject> decodeControl(const QByteArray& message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (!document.isObject() || !document.object().value(QStringLiteral("type")).isString())
        return std::nullopt;
    return document.object();
}

QString encodeControl(const QJsonObject& message)
{
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

}  // namespace rtc::protocol
