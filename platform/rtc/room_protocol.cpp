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

namespace {

constexpr char reliableFlag = 0x01;
// The mark, the flags and two lengths.
constexpr qsizetype dataPacketHeaderBytes = 1 + 1 + 4 + 4;

void appendLength(char*& at, qsizetype length)
{
    qToBigEndian<quint32>(quint32(length), at);
    at += 4;
}

// The text of `length` bytes at `at`, which must lie within `end`; none when they do not or
// are not UTF-8.
std::optional<QString> readText(const char*& at, const char* end)
{
    if (end - at < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(at);
    at += 4;
    if (length > quint32(end - at))
        return std::nullopt;
    const QByteArrayView bytes(at, qsizetype(length));
    if (!bytes.isValidUtf8())
        return std::nullopt;
    at += length;
    return QString::fromUtf8(bytes);
}

}  // namespace

QByteArray encodeDataPacket(const DataPacket& packet)
{
    const QByteArray name = packet.roomOrSender.toUtf8();
    const QByteArray topic = packet.topic.toUtf8();
    QByteArray message(dataPacketHeaderBytes + name.size() + topic.size() + packet.payload.size(), Qt::Uninitialized);
    char* at = message.data();
    *at++ = dataPacketMark;
    *at++ = packet.reliable ? reliableFlag : 0;
    appendLength(at, name.size());
    at = std::copy(name.cbegin(), name.cend(), at);
    appendLength(at, topic.size());
    at = std::copy(topic.cbegin(), topic.cend(), at);
    std::copy(packet.payload.cbegin(), packet.payload.cend(), at);
    return message;
}

bool isDataPacket(const QByteArray& message)
{
    return !message.isEmpty() && message.front() == dataPacketMark;
}

std::optional<DataPacket> decodeDataPacket(const QByteArray& message)
{
    if (message.size() < dataPacketHeaderBytes || !isDataPacket(message) || (message[1] & ~reliableFlag) != 0)
        return std::nullopt;
    const char* at = message.constData() + 2;
    const char* const end = message.constData() + message.size();
    std::optional<QString> name = readText(at, end);
    std::optional<QString> topic = name ? readText(at, end) : std::nullopt;
    if (!topic)
        return std::nullopt;
    return DataPacket{std::move(*name), std::move(*topic), (message[1] & reliableFlag) != 0,
                      message.sliced(at - message.constData())};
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
