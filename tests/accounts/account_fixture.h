#pragma once

#include "app/api/http_client.h"
#include "app/auth/auth_repository.h"
#include "localservice/local_service.h"
#include "platform/cloud/cloud_app.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"
#include "tests/cloud/identity/await_task.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

// The default cloud app (embedded, in a temporary folder), the local service over loopback,
// and an account repository on an HTTP client aimed at it: the layers the account code runs
// on in the program. One per test process, since the default app is process-wide.
struct AccountFixture {
    QTemporaryDir folder;
    cloud::CloudApp* app = nullptr;
    std::unique_ptr<localservice::LocalService> service;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<AuthRepository> repository;

    AccountFixture()
    {
        i18n::Translator::instance().init(platform::assetsDir() + QStringLiteral("/translations"), QLocale("en"));
        cloud::CloudOptions options;
        options.backend = QStringLiteral("embedded");
        options.dataFolder = folder.path();
        app = awaitTask(cloud::CloudApp::initializeDefault(options));
        service = std::make_unique<localservice::LocalService>(*app);
        http = std::make_unique<HttpClient>(HttpClient::Options{service->listen()});
        repository = std::make_unique<AuthRepository>(*http);
    }

    cloud::EmbeddedIdentity& identity() const { return *app->embeddedIdentity(); }

    QString createAccount(const QString& email, bool verified, const QString& name = QStringLiteral("Nino Beridze"))
    {
        return awaitTask(identity().createAccount(email, password(), name, verified));
    }
    static QString password() { return QStringLiteral("secret-1"); }

    std::optional<cloud::ValueMap> profile(const QString& uid) const
    {
        const auto snapshot = awaitTask(app->embeddedDocuments()->collection(QStringLiteral("users")).doc(uid).get());
        return snapshot.exists ? std::optional(snapshot.data) : std::nullopt;
    }

    // The one-time code most recently mailed to an address.
    QString lastCodeFor(const QString& email) const
    {
        QFile log(service->outbox().logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QString code;
        static const QRegularExpression fourDigits(QStringLiteral("\\b(\\d{4})\\b"));
        for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
            if (line.contains(email, Qt::CaseInsensitive)) {
                auto matches = fourDigits.globalMatch(line.mid(line.indexOf(QStringLiteral(" is "))));
                if (matches.hasNext())
                    code = matches.next().captured(1);
            }
        }
        return code;
    }

    void signOut() { awaitTask(app->identity().signOut()); }
};
