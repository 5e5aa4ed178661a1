#include "localservice/request_reading.h"

#include "platform/cloud/embedded/embedded_identity.h"

#include <QJsonDocument>

namespace localservice {

QString authenticatedUid(const HttpRequest& request, const cloud::EmbeddedIdentity& identity)
{
    static const QByteArray scheme = QByteArrayLiteral("bearer ");
    const QByteArray header = request.authorization.trimmed();
    if (header.size() > scheme.size() && header.left(scheme.size()).toLower() == scheme) {
        if (const auto uid = identity.verifyIdToken(QString::fromLatin1(header.mid(scheme.size()).trimmed())))
            return *uid;
    }
    throw HttpError(401, QStringLiteral("You are signed out. Please sign in again."));
}

QJsonObject jsonBody(const HttpRequest& request)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw HttpError(400, QStringLiteral("The request is not valid JSON."));
    return document.object();
}

QString requiredText(const QJsonObject& body, const QString& key, bool allowEmpty)
{
    const QJsonValue value = body.value(key);
    if (!value.isString() || (!allowEmpty && value.toString().trimmed().isEmpty()))
        throw HttpError(400, QStringLiteral("The field \"%1\" is missing or invalid.").arg(key));
    return value.toString();
}

}  // namespace localservice
