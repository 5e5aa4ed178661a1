#pragma once

#include "localservice/embedded_default.h"
#include "localservice/local_service.h"
#include "platform/cloud/cloud_app.h"
#include "tests/cloud/identity/await_task.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

// A local service over a fresh embedded app in a temporary data folder, and a plain
// HTTP client that talks to it over loopback.
struct ServiceFixture {
    struct Answer {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
        QString error() const { return json().value(QStringLiteral("error")).toString(); }
    };

    QTemporaryDir folder;
    std::unique_ptr<cloud::CloudApp> app;
    std::unique_ptr<localservice::LocalService> service;
    QNetworkAccessManager network;

    explicit ServiceFixture(localservice::HttpServer::Limits limits = {})
    {
        openApp();
        service = std::make_unique<localservice::LocalService>(*app, nullptr, limits);
        service->listen();
    }
    // The data folder served as a program serves it: demo data, and the document service's
    // gRPC server beside the HTTP API.
    struct Served {};
    explicit ServiceFixture(Served)
    {
        openApp();
        service.reset(awaitTask(localservice::serveDataFolder(*app, QHostAddress(QHostAddress::LocalHost), 0)));
    }
    ~ServiceFixture()
    {
        service.reset();
        app.reset();
    }

    cloud::EmbeddedIdentity& identity() const { return *app->embeddedIdentity(); }

    void openApp()
    {
        cloud::CloudOptions options;
        options.backend = QStringLiteral("embedded");
        options.dataFolder = folder.path();
        options.projectId = QStringLiteral("mivora-local");
        cloud::EmbeddedIdentity::Options identity;
        identity.passwordIterations = 1000;
        identity.useKeychain = false;
        app = awaitTask(cloud::CloudApp::open(options, identity));
    }

    // A signed-in account's identity token.
    QString signIn(const QString& email, const QString& displayName = QStringLiteral("Ana"))
    {
        const QString uid = awaitTask(identity().createAccount(email, QStringLiteral("secret1"), displayName, false));
        Q_UNUSED(uid)
        const cloud::UserPtr user = awaitTask(identity().signInWithEmailAndPassword(email, QStringLiteral("secret1")));
        return awaitTask(user->getIdToken());
    }

    Answer send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                const QString& bearer = {})
    {
        QNetworkRequest request(service->baseUrl().resolved(QUrl(pathAndQuery)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer.toLatin1());
        QNetworkReply* reply = network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
        reply->deleteLater();
        return answer;
    }
    Answer post(const QString& path, const QJsonObject& body, const QString& bearer = {})
    {
        return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), bearer);
    }

    QByteArray outbox() const
    {
        QFile log(service->outbox().logPath());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    // The last code e-mailed to the address.
    QString lastCodeFor(const QString& email) const
    {
        QString code;
        for (const QByteArray& line : outbox().split('\n')) {
            const QString text = QString::fromUtf8(line);
            const auto match = QRegularExpression(QStringLiteral(" is (\\d{4})\\.")).match(text);
            if (text.contains(QStringLiteral("<") + email + QStringLiteral(">")) && match.hasMatch())
                code = match.captured(1);
        }
        return code;
    }
};
