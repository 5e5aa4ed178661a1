/*
 * Connects to the hub on construction, then sends control messages built by the test while the
 * texts of error replies collect in a list.
 */
#pragma once

#include "platform/rtc/room_protocol.h"

#include <QSignalSpy>
#include <QWebSocket>
#include <QtTest>

// A bare WebSocket that speaks the hub's protocol by hand, to send what the room client
// never would.
struct RawPeer {
    QWebSocket socket;
    QStringList errors;

    explicit RawPeer(const QUrl& hub)
    {
        // Connected before the socket opens, so no early reply is missed.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const auto message = rtc::protocol::decodeControl(text.toUtf8());
            if (message && message->value(QStringLiteral("type")).toString() == QStringLiteral("error"))
                errors.append(message->value(QStringLiteral("message")).toString());
        });
        socket.open(hub);
        QTRY_VERIFY(socket.state() == QAbstractSocket::ConnectedState);
    }
    void sendJson(const QJsonObject& message) { socket.sendTextMessage(rtc::protocol::encodeControl(message)); }
    void join(const QString& token)
    {
        // The spy exists before the message goes out. Any text message ends the wait, an error
        // reply included, so a refused join shows in errors.
        QSignalSpy joined(&socket, &QWebSocket::textMessageReceived);
        sendJson({{QStringLiteral("type"), QStringLiteral("join")}, {QStringLiteral("token"), token}});
        QVERIFY(joined.wait());
    }
};
