#include "platform/rtc/signs_of_life.h"

#include <QWebSocket>

namespace rtc {

void watchSignsOfLife(QWebSocket& socket, QObject* context, std::function<void()> alive, PongCheck answersOurPing)
{
    QObject::connect(&socket, &QWebSocket::textFrameReceived, context, [alive] { alive(); });
    QObject::connect(&socket, &QWebSocket::binaryFrameReceived, context, [alive] { alive(); });
    QObject::connect(&socket, &QWebSocket::pong, context,
                     [alive, answersOurPing](quint64 elapsedMs, const QByteArray& payload) {
                         if (!answersOurPing || answersOurPing(elapsedMs, payload))
                             alive();
                     });
    // Written while more still waits means the system's buffer had filled and the peer
    // emptied some of it; a write into an empty buffer proves nothing about the peer.
    QObject::connect(&socket, &QWebSocket::bytesWritten, context, [&socket, alive] {
        if (socket.bytesToWrite() > 0)
            alive();
    });
}

}  // namespace rtc
