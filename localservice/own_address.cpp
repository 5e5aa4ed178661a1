#include "localservice/own_address.h"

namespace localservice {

OwnAddress OwnAddress::of(const QHostAddress& address, quint16 port)
{
    const QString text = address.toString().toLower();
    QStringList names{address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + text + u']' : text};
    if (address.isLoopback())
        names << QStringLiteral("127.0.0.1") << QStringLiteral("localhost");
    return OwnAddress(names, port);
}

bool OwnAddress::isOwnHost(const QByteArray& host) const
{
    const QString text = QString::fromLatin1(host).toLower();
    // The port follows the last colon, after any bracketed IPv6 address.
    const qsizetype colon = text.lastIndexOf(u':');
    const bool hasPort = colon >= 0 && colon > text.lastIndexOf(u']');
    const QString name = hasPort ? text.left(colon) : text;
    bool numeric = true;
    const uint given = hasPort ? text.mid(colon + 1).toUInt(&numeric) : 80;
    return numeric && given == port && names.contains(name);
}

bool OwnAddress::isOwnOriginOrNone(const QByteArray& origin) const
{
    if (origin.isEmpty())
        return true;
    static const QByteArray scheme = QByteArrayLiteral("http://");
    return origin.toLower().startsWith(scheme) && isOwnHost(origin.mid(scheme.size()));
}

}  // namespace localservice
