#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>

class QNetworkAccessManager;

namespace cloud::network {

// One answer of a REST service. `status` is 0 when no answer came (no connection, a
// time-out, or an answer over the size limit, which is cut off rather than read).
struct RestReply {
    int status = 0;
    QByteArray body;
    QString failure;

    bool answered() const { return status > 0; }
    // The body as a JSON object; empty when it is not one.
    QJsonObject json() const;
};

// Sends one request. No answer within `timeoutMs` of silence ends it; answers larger
// than `maxAnswerBytes` are dropped. Never throws.
QCoro::Task<RestReply> sendRequest(QNetworkAccessManager& network, QNetworkRequest request, QByteArray verb,
                                   QByteArray body, qint64 maxAnswerBytes = 1024 * 1024, int timeoutMs = 20000);

}  // namespace cloud::network
