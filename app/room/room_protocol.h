#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

// The application data that the participants of a live lesson exchange over the room's
// data channel: chat lines, raised hands and the tutor's annotation strokes. Each message
// is one packet holding one JSON object whose type word is under "t". Pure: no state, no
// input or output.

// A point on the shared picture: (0, 0) is its top-left corner, (1, 1) its bottom-right.
// On the wire it is the array [x, y].
struct StrokePoint {
    double x = 0;
    double y = 0;

    // A point drawn here: each coordinate clamped to 0..1 (NaN counts as 0), then rounded
    // to four decimals, halves away from zero.
    static StrokePoint packed(double x, double y);
    // A JSON array whose first two elements are numbers; further elements are ignored.
    static std::optional<StrokePoint> fromJson(const QJsonValue& value);
    // The points among the elements of an array, in order; nothing when not an array.
    static QList<StrokePoint> listFrom(const QJsonValue& value);

    bool operator==(const StrokePoint&) const = default;
};

struct ChatMsg {
    static constexpr auto type = "chat";
    QString id;
    QString text;
    qint64 at = 0;  // ms since the epoch
    bool operator==(const ChatMsg&) const = default;
};

struct HandMsg {
    static constexpr auto type = "hand";
    bool raised = false;
    bool operator==(const HandMsg&) const = default;
};

struct AnnotBeginMsg {
    static constexpr auto type = "annot.begin";
    QString id;
    QString color;  // "#RRGGBB"
    double width = 0.004;  // fraction of the content's shorter side
    QList<StrokePoint> points;
    bool operator==(const AnnotBeginMsg&) const = default;
};

struct AnnotAppendMsg {
    static constexpr auto type = "annot.append";
    QString id;
    QList<StrokePoint> points;
    bool operator==(const AnnotAppendMsg&) const = default;
};

struct AnnotEndMsg {
    static constexpr auto type = "annot.end";
    QString id;
    bool operator==(const AnnotEndMsg&) const = default;
};

struct AnnotClearMsg {
    static constexpr auto type = "annot.clear";
    bool operator==(const AnnotClearMsg&) const = default;
};

// Every stroke that the sending tutor shows as its own, each with all its points.
struct AnnotSyncMsg {
    static constexpr auto type = "annot.sync";
    QList<AnnotBeginMsg> strokes;
    bool operator==(const AnnotSyncMsg&) const = default;
};

using RoomMsg = std::variant<ChatMsg, HandMsg, AnnotBeginMsg, AnnotAppendMsg, AnnotEndMsg, AnnotClearMsg, AnnotSyncMsg>;

inline constexpr auto chatTopic = "mivora.chat";
inline constexpr auto handTopic = "mivora.hand";
inline constexpr auto annotTopic = "mivora.annot";

// The longest chat text, in UTF-16 code units.
inline constexpr qsizetype maxChatTextUnits = 2000;
// The first maxChatTextUnits units of a chat text, without a trailing half of a surrogate pair.
QString cutChatText(const QString& text);

// The packet: UTF-8 JSON with "t" first and the other keys in their fixed order. None when a
// number of the message is not finite (JSON has no form for it).
std::optional<QByteArray> encodeRoomMsg(const RoomMsg& message);

// The message a packet carries, or none when the packet is not strict UTF-8, not JSON, not
// an object, or has no known "t", or its "at" is not finite. Fields of the wrong type take
// their defaults; a missing "at" is the receiver's clock.
std::optional<RoomMsg> decodeRoomMsg(const QByteArray& packet);

// True only for participant metadata that is a JSON object with "role" equal to "tutor".
bool isTutorMetadata(const QString& metadata);
