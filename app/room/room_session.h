#pragma once

#include "app/room/room_protocol.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace rtc {
class Participant;
class Room;
class RoomListener;
struct RoomEvent;
}  // namespace rtc

struct RoomChatLine {
    QString id;
    QString senderName;
    QString text;
    QDateTime at;  // local time
    bool mine = false;
    bool operator==(const RoomChatLine&) const = default;
};

struct AnnotStroke {
    QString key;  // the drawer's identity, ":", the stroke id
    QString userId;
    QString color;  // "#RRGGBB"
    double width = 0.004;  // fraction of the content's shorter side
    QList<StrokePoint> points;
    bool operator==(const AnnotStroke&) const = default;
};

// The live state of a lesson that travels over the room's data channel: chat lines, raised
// hands and annotation strokes. Sends the local user's lines, hand and (for the tutor)
// strokes, applies what the others send, and emits `changed()` after every change.
// The room and the listener belong to the room screen; the session only reads the room and
// subscribes on the listener, and its handlers do nothing once it is disposed or destroyed.
// Sending never fails towards the caller: a missing local participant, an unencodable
// message and a failed publish all end silently, after the local state has changed.
class RoomSession : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxChatLines = 200;
    static constexpr qsizetype maxStrokes = 200;
    // Points of the stroke being drawn go out once this many wait, at most maxAppendPoints at a time.
    static constexpr qsizetype flushThreshold = 4;
    static constexpr qsizetype maxAppendPoints = 24;

    RoomSession(bool isTutor, rtc::RoomListener* listener, rtc::Room* room, QObject* parent = nullptr);

    // Oldest first.
    QList<RoomChatLine> chat() const { return _chat; }
    // Identities with a hand up, the local user's included, in the order they were raised.
    QStringList raisedHands() const { return _raisedHands; }
    bool handRaised() const;
    // Every drawer's strokes, oldest first.
    QList<AnnotStroke> strokes() const { return _strokes; }
    // Chat messages accepted from the others, repeats included; never reset.
    int chatReceivedCount() const { return _chatReceivedCount; }
    bool isTutor() const { return _isTutor; }
    // The tutor's strokes are painted into the shared picture itself; strokes then stay local.
    bool annotationsInStream() const { return _annotationsInStream; }

    QCoro::Task<void> sendChat(QString text);
    QCoro::Task<void> setHand(bool raised);
    // Drawing, for the tutor only; points come packed.
    void beginStroke(const QString& color, StrokePoint point, double width);
    void extendStroke(StrokePoint point);
    QCoro::Task<void> endStroke();
    // Removes the local user's strokes here and for everyone.
    QCoro::Task<void> clearAnnotations();
    QCoro::Task<void> setAnnotationsInStream(bool on);
    // Empties the state; no `changed()` and no event handling afterwards.
    void dispose();

signals:
    void changed();

private:
    QString _localId() const;
    static QString _displayName(const rtc::Participant* participant);
    // Microseconds since the epoch, strictly increasing within this session: the clock
    // only has milliseconds, and ids built from it must stay unique.
    qint64 _nextMicros();
    void _notify();

    // These read their arguments before they first suspend, so temporaries may be passed.
    QCoro::Task<void> _publish(RoomMsg message, QString topic);
    QCoro::Task<void> _publishAnnot(RoomMsg message);
    QCoro::Task<void> _flush(QString id);

    void _appendChat(const RoomChatLine& line);
    void _addStroke(const QString& drawer, const AnnotBeginMsg& begin);
    // Removes the drawer's strokes; true when there were any.
    bool _removeStrokesOf(const QString& drawer);
    AnnotStroke* _findStroke(const QString& key);
    void _setHandOf(const QString& identity, bool raised);

    void _onData(const rtc::RoomEvent& event);
    void _applyChat(const rtc::Participant& sender, const ChatMsg& message);
    void _applyAnnotation(const QString& sender, const RoomMsg& message);
    void _onParticipantJoined();
    void _onParticipantLeft(const QString& identity);

    QPointer<rtc::Room> room;
    QPointer<rtc::RoomListener> listener;
    bool _isTutor;
    QList<RoomChatLine> _chat;
    int _chatReceivedCount = 0;
    QStringList _raisedHands;
    QList<AnnotStroke> _strokes;
    std::optional<QString> _currentStrokeId;
    QList<StrokePoint> _pendingPoints;
    bool _annotationsInStream = false;
    qint64 _lastMicros = 0;
    bool _disposed = false;
};
