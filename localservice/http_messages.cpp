#include "localservice/http_messages.h"

#include <QJsonDocument>

namespace localservice {

HttpResponse HttpResponse::json(const QJsonObject& object, int status)
{
    return {status, QByteArrayLiteral("application/json"), QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

HttpResponse HttpResponse::error(int status, const QString& message)
{
    return json({{QStringLiteral("error"), message}}, status);
}

HttpResponse HttpResponse::html(const QString& page, int status)
{
    return {status, QByteArrayLiteral("text/html; charset=utf-8"), page.toUtf8()};
}

}  // namespace localservice
