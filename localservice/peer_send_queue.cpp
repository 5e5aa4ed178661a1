#include "localservice/peer_send_queue.h"

#include <QWebSocket>
#include <algorithm>

namespace localservice {

bool PeerSendQueue::sendMessage(const QString& text)
{
    const qint64 size = text.size();
    if (waiting.empty() && socket.bytesToWrite() < limits.socketBytes) {
        socket.sendTextMessage(text);
        return true;
    }
    if (messageBytes + size > limits.queuedBytes)
        return false;
    waiting.push_back({text, {}, {}});
    messageBytes += size;
    return true;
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
    waiting.push_back({{}, packet, track});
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
    waiting.push_back({{}, packet, track, reference});
    return true;
}

void PeerSendQueue::drain()
{
    while (!waiting.empty() && socket.bytesToWrite() < limits.socketBytes) {
        Packet next = std::move(waiting.front());
        waiting.pop_front();
        if (next.track.isEmpty()) {
            messageBytes -= next.text.size();
            socket.sendTextMessage(next.text);
        } else {
            socket.sendBinaryMessage(next.media);
        }
    }
}

}  // namespace localservice
