#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>

// The wire protocol between the room client and the local service's room hub, over one
// WebSocket to ws://127.0.0.1:<port>/rtc.
//
// Control messages are WebSocket text messages, each one JSON object with "type"; at most
// maxControlBytes. Video frames are binary messages (at most maxFrameBytes):
//   4 bytes big-endian header length N, N bytes of a JSON header, then one VP8 frame.
// Audio packets take the same shape with one Opus packet (48 kHz, mono, 20 ms; at most
// maxAudioPayloadBytes) in place of the picture; their "seq" counts 16 bits and wraps.
// Data packets are binary messages too (at most maxDataPacketBytes from a client), laid out
// so that relaying one needs no JSON and no base64 on either side:
//   the byte dataPacketMark (a frame's first byte is 0: its header is far shorter than 2^24),
//   a flags byte (bit 0: reliable; the other bits 0),
//   4 bytes big-endian length and the UTF-8 of the room (client to hub) or of the sender's
//   identity (hub to client),
//   4 bytes big-endian length and the UTF-8 of the topic (length 0: none),
//   then the payload's bytes.
//
// Client to hub
//   {"type":"join","token":T}                       the first message; within joinTimeout
//   {"type":"publish","track":TRACK}                 a new publication (the client picks the sid)
//   {"type":"unpublish","sid":S}
//   {"type":"mute","sid":S,"muted":B}
//   {"type":"audioLevel","level":0..1}               the microphone's loudness, for speakers
//   {"type":"keyFrameRequest","identity":I,"sid":S} a receiver lost the stream of I's track S
//   data packet to room R                           sent to everyone else in the room
//   frame header {"sid":S,"seq":N,"ts":MS}          ts: sender's clock, ms; S a video or audio track
//     video adds "key":B, "layer":0|1 (1: nothing refers to the frame) and "ref":N (the base
//     frame it is predicted from, -1 for a key frame)
//
// Hub to client
//   {"type":"joined","room":R,"participant":P,"participants":[P...]}   P of the joiner, then the others
//   {"type":"participantConnected","participant":P}
//   {"type":"participantDisconnected","identity":I}
//   {"type":"participantMetadata","identity":I,"metadata":M}
//   {"type":"trackPublished","identity":I,"track":TRACK}
//   {"type":"trackUnpublished","identity":I,"sid":S}
//   {"type":"trackMuted","identity":I,"sid":S,"muted":B}
//   {"type":"connectionQuality","updates":[{"identity":I,"quality":Q}]}   Q: excellent|good|poor|lost
//   {"type":"activeSpeakers","speakers":[I...]}     loudest first
//   {"type":"error","message":TEXT}                 a message was refused; the connection stays
//   {"type":"keyFrameRequest","sid":S}              to the sender of S: a receiver joined, or
//                                                    lost frames the stream needs
//   {"type":"frameReceived","sid":S,"seq":N}        to the sender of video track S: the hub took
//                                                    frame N in (the sender times its layers by it)
//   data packet from identity I
//   frame header {"identity":I,"sid":S,"seq":N,"ts":MS}
//
//   P = {"identity","name","metadata","quality","tracks":[TRACK...]}
//   TRACK = {"sid","kind":"audio"|"video","source":"camera"|"microphone"|"screenShareVideo"|
//            "screenShareAudio"|"unknown","muted":B,"width"?,"height"?,"name"?}
//
// A refused join, a duplicate identity, a dead peer, a peer that does not take what it is
// sent or one that floods the hub ends the connection with a close reason (closeReason*).
// Messages that are malformed, too large, of an unknown type or name another room are
// answered with "error" and otherwise dropped.
namespace rtc::protocol {

inline constexpr qsizetype maxControlBytes = 64 * 1024;
// About the payload a 64 KiB control message could carry in base64: the largest packet a
// sender may send.
inline constexpr qsizetype maxDataPacketBytes = 48 * 1024;
inline constexpr char dataPacketMark = 'D';
inline constexpr qsizetype maxFrameBytes = 4 * 1024 * 1024;
inline constexpr qsizetype maxSidLength = 64;
// The largest Opus packet of one frame.
inline constexpr qsizetype maxAudioPayloadBytes = 1275;

inline constexpr auto closeReasonInvalidToken = "invalid or expired token";
inline constexpr auto closeReasonJoinExpected = "join expected";
inline constexpr auto closeReasonDuplicateIdentity = "duplicate identity";
inline constexpr auto closeReasonPingTimeout = "ping timeout";
inline constexpr auto closeReasonLeft = "left";
// The peer took what the hub sent it too slowly: its queue of messages overflowed.
inline constexpr auto closeReasonTooSlow = "too slow to receive";
// The peer sent faster than its fair share for longer than the hub holds messages.
inline constexpr auto closeReasonSendingTooFast = "sending too fast";

struct FrameMessage {
    QJsonObject header;
    QByteArray picture;
};

QByteArray encodeFrame(const QJsonObject& header, const QByteArray& picture);
// None for a message that is not a well-formed frame.
std::optional<FrameMessage> decodeFrame(const QByteArray& message);

// A frame's "seq" and "ts", which receivers count and time with: whole numbers from 0 up to
// 2^53 (as far as a JSON number holds integers exactly).
struct FrameTiming {
    qint64 sequence = 0;
    qint64 sentAtMs = 0;
};
// None when either is missing or out of that range.
std::optional<FrameTiming> frameTimingOf(const FrameMessage& frame);

struct AudioPacket {
    quint16 sequence = 0;
    qint64 sentAtMs = 0;
    QByteArray payload;
};

QByteArray encodeAudioPacket(const QString& sid, const AudioPacket& packet);
// None when the frame's sequence number, time or payload is out of range.
std::optional<AudioPacket> audioPacketOf(const FrameMessage& frame);

// One VP8 frame of a video track and what keeps its stream decodable on the way.
struct VideoPacket {
    qint64 sequence = 0;
    qint64 sentAtMs = 0;
    bool keyFrame = false;
    // 0 for a base frame, which later frames are predicted from; 1 for a frame that nothing
    // refers to, which may be dropped on the way.
    int layer = 0;
    // The sequence number of the base frame it is predicted from; -1 for a key frame.
    qint64 reference = -1;
    QByteArray payload;
};

QByteArray encodeVideoPacket(const QString& sid, const VideoPacket& packet);
// None when the frame's numbers are out of range or it carries no picture.
std::optional<VideoPacket> videoPacketOf(const FrameMessage& frame);

struct DataPacket {
    // The room it is sent to (client to hub), or its sender's identity (hub to client).
    QString roomOrSender;
    QString topic;  // empty: none
    bool reliable = false;
    QByteArray payload;
};

QByteArray encodeDataPacket(const DataPacket& packet);
bool isDataPacket(const QByteArray& message);
// None when the message is not a data packet or its lengths, flags or texts are malformed.
std::optional<DataPacket> decodeDataPacket(const QByteArray& message);

// The message as text, or none when it is not one JSON object with a text "type".
std::optional<QJsonObject> decodeControl(const QByteArray& message);
QString encodeControl(const QJsonObject& message);

}  // namespace rtc::protocol
