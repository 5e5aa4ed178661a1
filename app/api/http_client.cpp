#include "app/api/http_client.h"

#include "platform/system/reply_end.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace {

// QNetworkAccessManager has only an inactivity time-out. The connect and send limits are kept
// here: each phase has its own timer, and the kind that ran out is remembered so that the
// abort it causes is not taken for a cancel.
class PhaseDeadlines : public QObject {
public:
    PhaseDeadlines(QNetworkReply* reply, std::chrono::milliseconds connectLimit,
                   std::chrono::milliseconds sendLimit, bool hasBody)
        : QObject(reply), reply(reply), sendLimit(sendLimit), hasBody(hasBody)
    {
        connectTimer.setSingleShot(true);
        sendTimer.setSingleShot(true);
        QObject::connect(&connectTimer, &QTimer::timeout, this,
                         [this] { expire(HttpFailure::Kind::connectionTimeout); });
        QObject::connect(&sendTimer, &QTimer::timeout, this,
                         [this] { expire(HttpFailure::Kind::sendTimeout); });
        // Bytes leaving for the server prove the connection stands; the last byte of the body
        // ends the send phase. The first sign of an answer ends both.
        QObject::connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (sent > 0)
                connected();
            if (total > 0 && sent >= total)
                sendTimer.stop();
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, &PhaseDeadlines::answered);
        QObject::connect(reply, &QNetworkReply::readyRead, this, &PhaseDeadlines::answered);
        // A request without a body (a GET, or a POST with nothing to send) reports no upload
        // progress: once it is out, only the answer is left to wait for, and that has no limit.
        if (!hasBody)
            QObject::connect(reply, &QNetworkReply::requestSent, this, &PhaseDeadlines::answered);
        connectTimer.start(connectLimit);
    }

    std::optional<HttpFailure::Kind> expired() const { return ranOut; }

private:
    void connected()
    {
        if (!connectTimer.isActive())
            return;
        connectTimer.stop();
        if (hasBody)
            sendTimer.start(sendLimit);
    }

    void answered()
    {
        connectTimer.stop();
        sendTimer.stop();
    }

    void expire(HttpFailure::Kind kind)
    {
        if (ranOut || reply->isFinished())
            return;
        ranOut = kind;
        reply->abort();
    }

    QNetworkReply* reply;
    std::chrono::milliseconds sendLimit;
    bool hasBody;
    QTimer connectTimer;
    QTimer sendTimer;
    std::optional<HttpFailure::Kind> ranOut;
};

// Error bodies are often plain text or empty; neither is a failure of the request.
QJsonValue decodeLeniently(const QByteArray& raw)
{
    if (raw.trimmed().isEmpty())
        return QJsonValue::Null;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject())
            return document.object();
        return document.array();
    }
    // A bare JSON scalar ("text", 42, true) is still JSON.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + raw + "]", &error);
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return wrapped.array().at(0);
    return QString::fromUtf8(raw);
}

HttpFailure::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        return HttpFailure::Kind::cancelled;
    case QNetworkReply::TimeoutError:
        return HttpFailure::Kind::connectionTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpFailure::Kind::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return HttpFailure::Kind::connectionError;
    default:
        break;
    }
    const bool proxyFailure = error >= QNetworkReply::ProxyConnectionRefusedError
        && error <= QNetworkReply::UnknownProxyError;
    return proxyFailure ? HttpFailure::Kind::connectionError : HttpFailure::Kind::unknown;
}

// Network-layer and proxy errors (codes below 200) mean the exchange broke off; content,
// protocol and server errors (200 and above) come with a status and an answer.
bool transportBroke(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

}  // namespace

HttpFailure::HttpFailure(Kind kind, std::optional<HttpAnswer> answer, QString message)
    : kind(kind), answer(std::move(answer)), message(std::move(message)), whatText(this->message.toUtf8())
{
}

const char* HttpFailure::what() const noexcept
{
    return whatText.isEmpty() ? "HTTP request failed" : whatText.constData();
}

HttpClient::HttpClient(Options options, QObject* parent)
    : QObject(parent), settings(std::move(options)), network(new QNetworkAccessManager(this))
{
}

QUrl HttpClient::addressOf(const QString& path, const QueryParameters& query) const
{
    QByteArray text = settings.baseAddress.toEncoded(QUrl::StripTrailingSlash | QUrl::RemoveQuery | QUrl::RemoveFragment);
    text += QUrl::toPercentEncoding(path, "/");
    QByteArrayList pairs;
    for (const auto& [key, value] : query)
        pairs << QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    if (!pairs.isEmpty())
        text += '?' + pairs.join('&');
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QNetworkRequest HttpClient::requestFor(const QUrl& address, const HttpHeaders& headers) const
{
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

QByteArray toJsonText(const OrderedJson& members)
{
    // Qt writes single values only inside a document: each key and value goes through a
    // one-element array, whose brackets are then cut off.
    auto written = [](const QJsonValue& value) {
        const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    QByteArray text = "{";
    for (const auto& [key, value] : members) {
        if (text.size() > 1)
            text += ',';
        text += written(key) + ':' + written(value);
    }
    return text + '}';
}

QCoro::Task<HttpAnswer> HttpClient::post(QString path, QJsonObject body, HttpHeaders headers)
{
    std::optional<QByteArray> text = QJsonDocument(body).toJson(QJsonDocument::Compact);
    co_return co_await postJson(std::move(path), std::move(text), std::move(headers));
}

QCoro::Task<HttpAnswer> HttpClient::postJson(QString path, std::optional<QByteArray> body, HttpHeaders headers)
{
    QNetworkRequest request = requestFor(addressOf(path), headers);
    if (body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    co_return co_await send(std::move(request), body.value_or(QByteArray()), true);
}

QCoro::Task<HttpAnswer> HttpClient::get(QString path, QueryParameters query, HttpHeaders headers)
{
    co_return co_await send(requestFor(addressOf(path, query), headers), {}, false);
}

QNetworkReply* HttpClient::start(QNetworkRequest request, const QByteArray& body, bool post) const
{
    if (!post)
        return network->get(request);
    if (!body.isEmpty())
        return network->post(request, body);
    // Nothing to send: without a body the transport reports the request sent once it is out,
    // as for a GET, where an empty body would report nothing until the answer.
    request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    return network->sendCustomRequest(request, "POST");
}

QCoro::Task<HttpAnswer> HttpClient::send(QNetworkRequest request, QByteArray body, bool post)
{
    // Deleted unfinished, with this client's network access manager, when the client goes first.
    const QPointer<QNetworkReply> reply = start(std::move(request), body, post);
    const auto letGo = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    // Owned by the reply: the timers may end the wait from inside their own callback.
    const auto* deadlines = new PhaseDeadlines(reply, settings.connectTimeout, settings.sendTimeout,
                                               !body.isEmpty());
    const bool finished = co_await platform::replyFinished(reply);
    if (!finished)
        throw HttpFailure(HttpFailure::Kind::cancelled);

    if (const auto ranOut = deadlines->expired())
        throw HttpFailure(*ranOut);
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (transportBroke(error) || !status.isValid())
        throw HttpFailure(kindOf(error), std::nullopt, error == QNetworkReply::NoError ? QString() : reply->errorString());
    HttpAnswer answer{status.toInt(), decodeLeniently(reply->readAll())};
    if (answer.status >= 500)
        throw HttpFailure(HttpFailure::Kind::badAnswer, std::move(answer));
    co_return answer;
}
