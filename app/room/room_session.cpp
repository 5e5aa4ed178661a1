#include "app/room/room_session.h"

#include "app/common/dropped_failures.h"
#include "platform/rtc/participant.h"
#include "platform/rtc/room.h"
#include "platform/rtc/room_event.h"
#include "platform/rtc/room_listener.h"
#include "platform/system/clock.h"


namespace {

// The range of a JavaScript date, which the senders' clocks keep within.
constexpr qint64 maxChatTimeMs = 8'640'000'000'000'000;

QString strokeKey(const QString& drawer, const QString& id)
{
    return drawer + QLatin1Char(':') + id;
}

template <typename List>
void keepNewest(List& list, qsizetype limit)
{
    if (list.size() > limit)
        list.remove(0, list.size() - limit);
}

}  // namespace

RoomSession::RoomSession(bool isTutor, rtc::RoomListener* listener, rtc::Room* room, QObject* parent)
    : QObject(parent), room(room), listener(listener), _isTutor(isTutor)
{
    if (!listener)
        return;
    // The listener outlives the session and has no way to unsubscribe: each handler
    // checks that the session is still there.
    const QPointer<RoomSession> self(this);
    listener->on(rtc::RoomEventKind::DataReceived, [self](const rtc::RoomEvent& event) {
        if (self)
            self->_onData(event);
    });
    listener->on(rtc::RoomEventKind::ParticipantConnected, [self](const rtc::RoomEvent&) {
        if (self)
            self->_onParticipantJoined();
    });
    listener->on(rtc::RoomEventKind::ParticipantDisconnected, [self](const rtc::RoomEvent& event) {
        if (self && event.participant)
            self->_onParticipantLeft(event.participant->identity());
    });
}

bool RoomSession::handRaised() const
{
    return _raisedHands.contains(_localId());
}

QString RoomSession::_localId() const
{
    const rtc::LocalParticipantPtr local = room ? room->localParticipant() : nullptr;
    return local ? local->identity() : QString();
}

QString RoomSession::_displayName(const rtc::Participant* participant)
{
    if (!participant)
        return QStringLiteral("Guest");
    const QString name = participant->name().trimmed();
    return name.isEmpty() ? participant->identity() : name;
}

qint64 RoomSession::_nextMicros()
{
    _lastMicros = std::max(platform::clock().now().toMSecsSinceEpoch() * 1000, _lastMicros + 1);
    return _lastMicros;
}

void RoomSession::_notify()
{
    if (!_disposed)
        emit changed();
}

QCoro::Task<void> RoomSession::_publish(RoomMsg message, QString topic)
{
    // Nothing that goes wrong here reaches the caller: the local state has already changed
    // and a lost packet is not retried. The arguments are read before the first suspension.
    try {
        const rtc::LocalParticipantPtr local = room ? room->localParticipant() : nullptr;
        if (!local)
            co_return;
        const std::optional<QByteArray> packet = encodeRoomMsg(message);
        if (!packet)
            co_return;
        const rtc::DataPublishOptions options{.topic = topic, .reliable = true};
        co_await local->publishData(*packet, options);
    } catch (...) {
        dropped::logFailure("Sending a room data packet");
    }
}

QCoro::Task<void> RoomSession::_publishAnnot(RoomMsg message)
{
    if (_annotationsInStream)
        co_return;
    const QString topic = QString::fromLatin1(annotTopic);
    co_await _publish(message, topic);
}

QCoro::Task<void> RoomSession::_flush(QString id)
{
    if (_pendingPoints.isEmpty())
        co_return;
    const qsizetype count = std::min(_pendingPoints.size(), maxAppendPoints);
    const RoomMsg append = AnnotAppendMsg{id, _pendingPoints.first(count)};
    // Taken out before sending, so a later flush never sends these points again.
    _pendingPoints.remove(0, count);
    co_await _publishAnnot(append);
}

void RoomSession::_appendChat(const RoomChatLine& line)
{
    for (const RoomChatLine& known : std::as_const(_chat)) {
        if (known.id == line.id)
            return;
    }
    _chat.append(line);
    keepNewest(_chat, maxChatLines);
}

void RoomSession::_addStroke(const QString& drawer, const AnnotBeginMsg& begin)
{
    _strokes.append(AnnotStroke{strokeKey(drawer, begin.id), drawer, begin.color, begin.width, begin.points});
    keepNewest(_strokes, maxStrokes);
}

bool RoomSession::_removeStrokesOf(const QString& drawer)
{
    return _strokes.removeIf([&drawer](const AnnotStroke& stroke) { return stroke.userId == drawer; }) > 0;
}

AnnotStroke* RoomSession::_findStroke(const QString& key)
{
    for (AnnotStroke& stroke : _strokes) {
        if (stroke.key == key)
            return &stroke;
    }
    return nullptr;
}

void RoomSession::_setHandOf(const QString& identity, bool raised)
{
    const bool known = _raisedHands.contains(identity);
    if (raised == known)
        return;
    if (raised)
        _raisedHands.append(identity);
    else
        _raisedHands.removeAll(identity);
    _notify();
}

QCoro::Task<void> RoomSession::sendChat(QString text)
{
    text = text.trimmed();
    if (text.isEmpty())
        co_return;
    text = cutChatText(text);
    const rtc::LocalParticipantPtr local = room ? room->localParticipant() : nullptr;
    const QString id = _localId() + QLatin1Char('-') + QString::number(_nextMicros());
    const QDateTime now = platform::clock().now();
    _appendChat(RoomChatLine{id, _displayName(local.get()), text, now.toLocalTime(), true});
    _notify();
    const RoomMsg chat = ChatMsg{id, text, now.toMSecsSinceEpoch()};
    const QString topic = QString::fromLatin1(chatTopic);
    co_await _publish(chat, topic);
}

QCoro::Task<void> RoomSession::setHand(bool raised)
{
    _setHandOf(_localId(), raised);
    const RoomMsg hand = HandMsg{raised};
    const QString topic = QString::fromLatin1(handTopic);
    co_await _publish(hand, topic);
}

void RoomSession::beginStroke(const QString& color, StrokePoint point, double width)
{
    if (!_isTutor)
        return;
    const QString id = QString::number(_nextMicros(), 36);
    _currentStrokeId = id;
    _pendingPoints.clear();
    const AnnotBeginMsg begin{id, color, width, {point}};
    _addStroke(_localId(), begin);
    _notify();
    _publishAnnot(begin);
}

void RoomSession::extendStroke(StrokePoint point)
{
    if (!_isTutor || !_currentStrokeId)
        return;
    // Gone when the stroke limit pushed it out; its points still go to the others.
    if (AnnotStroke* stroke = _findStroke(strokeKey(_localId(), *_currentStrokeId)))
        stroke->points.append(point);
    _notify();
    _pendingPoints.append(point);
    if (_pendingPoints.size() >= flushThreshold)
        _flush(*_currentStrokeId);
}

QCoro::Task<void> RoomSession::endStroke()
{
    if (!_currentStrokeId)
        co_return;
    const QString id = *std::exchange(_currentStrokeId, std::nullopt);
    const QPointer<RoomSession> self(this);
    co_await _flush(id);
    if (!self)
        co_return;
    const RoomMsg end = AnnotEndMsg{id};
    co_await _publishAnnot(end);
}

QCoro::Task<void> RoomSession::clearAnnotations()
{
    if (!_isTutor)
        co_return;
    _currentStrokeId.reset();
    _pendingPoints.clear();
    _removeStrokesOf(_localId());
    _notify();
    const RoomMsg clear = AnnotClearMsg{};
    co_await _publishAnnot(clear);
}

QCoro::Task<void> RoomSession::setAnnotationsInStream(bool on)
{
    if (on == _annotationsInStream)
        co_return;
    _currentStrokeId.reset();
    _pendingPoints.clear();
    const bool removedOwn = _removeStrokesOf(_localId());
    _annotationsInStream = on;
    _notify();
    // Sent directly: the others must drop the strokes that will now be in the picture.
    if (!on || !removedOwn)
        co_return;
    const RoomMsg clear = AnnotClearMsg{};
    const QString topic = QString::fromLatin1(annotTopic);
    co_await _publish(clear, topic);
}

void RoomSession::dispose()
{
    _chat.clear();
    _raisedHands.clear();
    _strokes.clear();
    _disposed = true;
}

void RoomSession::_onData(const rtc::RoomEvent& event)
{
    if (_disposed)
        return;
    const std::optional<RoomMsg> message = decodeRoomMsg(event.data);
    if (!message || !event.participant || event.participant->identity().isEmpty())
        return;
    const rtc::Participant& sender = *event.participant;
    if (const auto* chat = std::get_if<ChatMsg>(&*message))
        _applyChat(sender, *chat);
    else if (const auto* hand = std::get_if<HandMsg>(&*message))
        _setHandOf(sender.identity(), hand->raised);
    else if (isTutorMetadata(sender.metadata()))
        _applyAnnotation(sender.identity(), *message);
}

void RoomSession::_applyChat(const rtc::Participant& sender, const ChatMsg& message)
{
    if (message.text.isEmpty() || message.at > maxChatTimeMs || message.at < -maxChatTimeMs)
        return;
    _appendChat(RoomChatLine{message.id, _displayName(&sender), message.text,
                             QDateTime::fromMSecsSinceEpoch(message.at), false});
    ++_chatReceivedCount;
    _notify();
}

void RoomSession::_applyAnnotation(const QString& sender, const RoomMsg& message)
{
    if (const auto* begin = std::get_if<AnnotBeginMsg>(&message)) {
        _addStroke(sender, *begin);
        _notify();
    } else if (const auto* append = std::get_if<AnnotAppendMsg>(&message)) {
        AnnotStroke* stroke = _findStroke(strokeKey(sender, append->id));
        if (!stroke)
            return;
        stroke->points.append(append->points);
        _notify();
    } else if (std::holds_alternative<AnnotClearMsg>(message)) {
        if (_removeStrokesOf(sender))
            _notify();
    } else if (const auto* sync = std::get_if<AnnotSyncMsg>(&message)) {
        _removeStrokesOf(sender);
        for (const AnnotBeginMsg& stroke : sync->strokes)
            _addStroke(sender, stroke);
        _notify();
    }
    // An end changes nothing: the stroke simply stops growing.
}

void RoomSession::_onParticipantJoined()
{
    if (_disposed)
        return;
    const QString me = _localId();
    if (_raisedHands.contains(me))
        _publish(HandMsg{true}, QString::fromLatin1(handTopic));
    if (!_isTutor || _annotationsInStream)
        return;
    AnnotSyncMsg sync;
    const QString prefix = strokeKey(me, QString());
    for (const AnnotStroke& stroke : std::as_const(_strokes)) {
        if (stroke.userId == me)
            sync.strokes.append(AnnotBeginMsg{stroke.key.mid(prefix.size()), stroke.color, stroke.width, stroke.points});
    }
    if (!sync.strokes.isEmpty())
        _publishAnnot(sync);
}

void RoomSession::_onParticipantLeft(const QString& identity)
{
    if (!_disposed)
        _setHandOf(identity, false);
}
