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

std::optional<AudioPacket> audioPacketOf(const FrameMessage& frame)
{
    const double sequence = frame.header.value(QStringLiteral("seq")).toDouble(-1);
    const double sentAt = frame.header.value(QStringLiteral("ts")).toDouble(-1);
    if (sequence < 0 || sequence > 0xFFFF || sequence != std::floor(sequence) || !std::isfinite(sentAt) || sentAt < 0
        || frame.picture.isEmpty() || frame.picture.size() > maxAudioPayloadBytes)
        return std::nullopt;
    return AudioPacket{quint16(sequence), qint64(sentAt), frame.picture};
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
