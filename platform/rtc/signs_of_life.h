#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>

class QWebSocket;

namespace rtc {

// Whether a pong (its round trip and payload) answers a ping of ours.
using PongCheck = std::function<bool(quint64 elapsedMs, const QByteArray& payload)>;

// Calls `alive` on every sign that the other end of the socket is there: a message or a
// pong from it, or it taking data that was queued for it. Liveness checks count these
// rather than pongs alone: a pong travels behind everything its sender had queued, so a
// peer busy sending (or receiving) a backlog answers late, yet is very much alive. A peer
// that neither sends nor takes anything still goes silent. With `answersOurPing` only the
// pongs it accepts count: anyone can send a pong unasked, without reading a thing.
void watchSignsOfLife(QWebSocket& socket, QObject* context, std::function<void()> alive,
                      PongCheck answersOurPing = {});

}  // namespace rtc
