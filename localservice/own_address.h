#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>

namespace localservice {

// The names under which the service answers: the Host a request names must be one of its
// own, and a browser's Origin, when sent, must be the service's own too. A page of another
// site (a cross-site post) carries its own Origin; a page that re-points its DNS name at
// this machine (DNS rebinding) carries its own Host. Programs send no Origin.
class OwnAddress {
public:
    OwnAddress() = default;
    OwnAddress(QStringList hostNames, quint16 port) : names(std::move(hostNames)), port(port) {}
    // The names of a service listening on `address`: the address as a Host names it (an
    // IPv6 address in brackets), and for loopback also "localhost" and "127.0.0.1".
    static OwnAddress of(const QHostAddress& address, quint16 port);

    // "name" or "name:port" with one of the names and the service's port.
    bool isOwnHost(const QByteArray& host) const;
    // No Origin at all, or "http://" and an own host.
    bool isOwnOriginOrNone(const QByteArray& origin) const;

private:
    QStringList names;
    quint16 port = 0;
};

}  // namespace localservice
