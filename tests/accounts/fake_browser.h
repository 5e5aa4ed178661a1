#pragma once

#include "platform/system/url_launcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <optional>

inline QUrlQuery queryOf(const QUrl& address)
{
    return QUrlQuery(address.query(QUrl::FullyEncoded));
}

// Stands in for the system browser: remembers the address it was asked to open and, when
// told to, comes back to the redirect address with the given parameters, like Google does.
class FakeBrowser {
public:
    FakeBrowser() { platform::setUrlOpener([this](const QUrl& address) { return open(address); }); }
    ~FakeBrowser() { platform::setUrlOpener({}); }

    bool opens = true;
    // Parameters of the redirect; "$state" is replaced by the state the flow sent. None: the
    // user never comes back.
    std::optional<QList<QPair<QString, QString>>> redirectWith;
    QList<QUrl> opened;
    QByteArray pageShown;

    QUrl redirectAddress() const
    {
        return QUrl(queryOf(opened.value(0)).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    }

private:
    bool open(const QUrl& address)
    {
        opened << address;
        if (opens && redirectWith)
            QTimer::singleShot(0, &network, [this] { comeBack(); });
        return opens;
    }

    void comeBack()
    {
        const QUrlQuery sent = queryOf(opened.last());
        QUrlQuery back;
        for (auto [key, value] : *redirectWith)
            back.addQueryItem(key, value == QLatin1String("$state") ? sent.queryItemValue("state") : value);
        QUrl target(sent.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        target.setQuery(back);
        QNetworkReply* reply = network.get(QNetworkRequest(target));
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            pageShown = reply->readAll();
            reply->deleteLater();
        });
    }

    QNetworkAccessManager network;
};
