/*
 * Sends one HTTP request and turns its outcome into a RestReply: a status and body when the server
 * answered, a failure text when it did not.
 */
#include "platform/cloud/network/rest_call.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace cloud::network {

QJsonObject RestReply::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QCoro::Task<RestReply> sendRequest(QNetworkAccessManager& network, QNetworkRequest request, QByteArray verb,
                                   QByteArray body, qint64 maxAnswerBytes, int timeoutMs)
{
    request.setTransferTimeout(timeoutMs);
    // Redirects are not followed: a 302 comes back as status 302, and the request's headers go to
    // no other host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        network.sendCustomRequest(request, verb, body), [](QNetworkReply* r) { r->deleteLater(); });
    auto oversized = std::make_shared<bool>(false);
    QNetworkReply* pending = reply.get();
    QObject::connect(pending, &QNetworkReply::downloadProgress, pending,
                     [oversized, pending, maxAnswerBytes](qint64 received, qint64) {
                         // An answer of exactly maxAnswerBytes passes. abort finishes the reply,
                         // which ends the wait below, and the flag tells this case from a
                         // time-out.
                         if (received > maxAnswerBytes && !*oversized) {
                             *oversized = true;
                             pending->abort();
                         }
                     });
    co_await pending;

    RestReply answer;
    if (*oversized) {
        answer.failure = QStringLiteral("the answer is larger than %1 bytes").arg(maxAnswerBytes);
        co_return answer;
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An error status such as 404 is still an answer and keeps its body, so callers can read the
    // service's error message.
    if (answer.status > 0)
        answer.body = reply->readAll();
    else
        answer.failure = reply->errorString();
    co_return answer;
}

}  // namespace cloud::network
