#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
using QueryParameters = QList<QPair<QString, QString>>;
// A JSON object's members in the order they are written (a QJsonObject sorts its keys).
using OrderedJson = QList<QPair<QString, QJsonValue>>;

// `members` as compact JSON text, in their order.
QByteArray toJsonText(const OrderedJson& members);

// An answer the server gave: its status and its body, decoded leniently (JSON when it parses,
// otherwise the text; null when empty).
struct HttpAnswer {
    int status = 0;
    QJsonValue body;
};

// A request that ended without an answer the caller should see: the transport failed, a
// time-out ran out, or the server answered with 500 or more (then `answer` carries it).
class HttpFailure : public std::exception {
public:
    enum class Kind {
        connectionTimeout,
        sendTimeout,
        receiveTimeout,
        badCertificate,
        badAnswer,
        cancelled,
        connectionError,
        unknown,
    };

    HttpFailure(Kind kind, std::optional<HttpAnswer> answer = std::nullopt, QString message = {});

    Kind kind;
    std::optional<HttpAnswer> answer;
    // The transport's own description, when it gave one.
    QString message;

    const char* what() const noexcept override;

private:
    QByteArray whatText;
};

// The one HTTP client for the service's JSON API. Answers up to 499 are handed back (the caller
// decides what a non-2xx status means); 500 and above, and every transport failure, are
// thrown as HttpFailure. Redirects are not followed: they arrive as answers.
class HttpClient : public QObject {
public:
    struct Options {
        // The service's web origin; API paths ("/api/...") are appended to it.
        QUrl baseAddress;
        // Time allowed to reach the server, and then to hand it the whole request body.
        // Waiting for the answer itself has no limit.
        std::chrono::milliseconds connectTimeout{15000};
        std::chrono::milliseconds sendTimeout{20000};
    };

    explicit HttpClient(Options options, QObject* parent = nullptr);

    QCoro::Task<HttpAnswer> post(QString path, QJsonObject body, HttpHeaders headers = {});
    // POSTs `body` (JSON text) as it is, or no body at all.
    QCoro::Task<HttpAnswer> postJson(QString path, std::optional<QByteArray> body, HttpHeaders headers = {});
    QCoro::Task<HttpAnswer> get(QString path, QueryParameters query = {}, HttpHeaders headers = {});

    const Options& options() const { return settings; }
    // The full address of a path with its query; each query key and value is percent-encoded
    // on its own ("+" included), so values from documents cannot add parameters.
    QUrl addressOf(const QString& path, const QueryParameters& query = {}) const;

private:
    QNetworkRequest requestFor(const QUrl& address, const HttpHeaders& headers) const;
    QNetworkReply* start(QNetworkRequest request, const QByteArray& body, bool post) const;
    QCoro::Task<HttpAnswer> send(QNetworkRequest request, QByteArray body, bool post);

    Options settings;
    QNetworkAccessManager* network;
};
