#include "platform/cloud/network/service_address.h"
#include "platform/cloud/network/service_proof.h"
#include "tests/fuzz/fuzz_targets.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <limits>

namespace {

// The service's side: a challenge as a discovery request's query carries it.
void answerChallenge(const QByteArray& query)
{
    static const QString secret = cloud::service_proof::newSecret();
    cloud::ServiceAddress service;
    service.http = QUrl(QStringLiteral("http://127.0.0.1:1"));
    service.instance = QStringLiteral("instance");
    service.secret = secret;
    const QString challenge =
        QUrlQuery(QString::fromUtf8(query)).queryItemValue(QStringLiteral("challenge"));
    const QString proof = service.answer(challenge).value(QStringLiteral("proof")).toString();
    fuzz::require(proof.isEmpty() || cloud::service_proof::holds(secret, challenge, proof),
                  "the service's proof does not hold");
}

// A program's side: the record the folder or an answering service gave.
void readRecord(const QByteArray& record)
{
    const QJsonObject json = QJsonDocument::fromJson(record).object();
    const std::optional<cloud::ServiceAddress> address = cloud::ServiceAddress::fromJson(json);
    if (!address)
        return;
    fuzz::require(address->pid >= 0 && address->pid <= std::numeric_limits<qint32>::max(),
                  "a process id out of range");
    // A made-up proof never holds, whatever it looks like.
    fuzz::require(!cloud::service_proof::holds(QStringLiteral("secret"), cloud::service_proof::newChallenge(),
                                               json.value(QStringLiteral("proof")).toString()),
                  "a proof made without the secret holds");
}

}  // namespace

namespace fuzz {

void serviceAddress(QByteArrayView bytes)
{
    const QByteArray record = bytes.toByteArray();
    const qsizetype lineEnd = record.indexOf('\n');
    answerChallenge(lineEnd < 0 ? record : record.first(lineEnd));
    readRecord(record);
}

}  // namespace fuzz
