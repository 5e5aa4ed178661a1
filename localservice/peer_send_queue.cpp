#include "localservice/peer_send_queue.h"

#include <QWebSocket>
#include <algorithm>

namespace localservice {

bool PeerSendQueue::sendMessage(const QString& text)
{
    return queueMessage({.text = text});
}

bool PeerSendQueue::sendMessage(const QByteArray& dataPacket)
{
    return queueMessage({.bytes = dataPacket});
}

bool PeerSendQueue::queueMessage(Packet message)
{
    if (waiting.empty() && socket.bytesToWrite() < limits.socketBytes) {
        write(message);
        return true;
    }
    const qint64 size = message.messageSize();
    if (messageBytes + size > limits.queuedBytes)
        return false;
    waiting.push_back(std::move(message));
    messageBytes += size;
    return true;
}

void PeerSendQueue::write(const Packet& packet)
{
    if (!packet.text.isNull())
        socket.sendTextMessage(packet.text);
    else
        socket.sendBinaryMessage(packet.bytes);
}

void PeerSendQueue::sendMedia(const QString& track, const QByteArray& packet, int keep)
{
    if (waiting.empty() && socket.bytesToWrite() < limits.socketBytes) {
        socket.sendBinaryMessage(packet);
        return;
    }
    const auto ofTrack = [&](const Packet& waitingPacket) { return waitingPacket.track == track; };
    if (std::count_if(waiting.begin(), waiting.end(), ofTrack) >= keep)
        waiting.erase(std::find_if(waiting.begin(), waiting.end(), ofTrack));
    waiting.push_back({.bytes = packet, .track = track});
}

bool PeerSendQueue::sendVideo(const QString& track, const QByteArray& packet, bool keyFrame, bool reference, int keep)
{
    const auto ofTrack = [&](const Packet& waitingPacket) { return waitingPacket.track == track; };
    if (keyFrame) {
        // Nothing before a key frame is needed any more.
        std::erase_if(waiting, ofTrack);
        decodableVideo.insert(track);
    } else if (!decodableVideo.contains(track)) {
        return true;
    }
    if (waiting.empty() && socket.bytesToWrite() < limits.socketBytes) {
        socket.sendBinaryMessage(packet);
        return true;
    }
    const auto count = [&] { return std::count_if(waiting.begin(), waiting.end(), ofTrack); };
    if (count() >= keep) {
        if (!reference)
            return true;
        std::erase_if(waiting, [&](const Packet& waitingPacket) { return ofTrack(waitingPacket) && !waitingPacket.reference; });
        if (count() >= keep) {
            std::erase_if(waiting, ofTrack);
            decodableVideo.remove(track);
            return false;
        }
    }
    waiting.push_back({.bytes = packet, .track = track, .reference = reference});
    return true;
}

void PeerSendQueue::drain()
{
    while (!waiting.empty() && socket.bytesToWrite() < limits.socketBytes) {
        Packet next = std::move(waiting.front());
        waiting.pop_front();
        if (next.mustArrive())
            messageBytes -= next.messageSize();
        write(next);
    }
}

}  // namespace localservice
