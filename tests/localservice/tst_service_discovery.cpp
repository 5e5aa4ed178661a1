// How a program finds the service that owns its data folder, and why it cannot be fooled
// by a process that answers at the service's address after the service has died.
#include "platform/cloud/network/service_address.h"
#include "platform/cloud/network/service_proof.h"
#include "tests/foundation/scripted_http_server.h"
#include "tests/localservice/service_fixture.h"

#include <QtTest>

using cloud::ServiceAddress;

namespace {

enum class Answerer { TheService, ImpostorRepeatingItsAnswer, ImpostorWithoutProof };

}  // namespace

Q_DECLARE_METATYPE(Answerer)

class TestServiceDiscovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyTheFoldersOwnServiceIsJoined_data()
    {
        QTest::addColumn<Answerer>("answerer");
        QTest::addColumn<bool>("joined");
        QTest::newRow("the service that wrote the folder") << Answerer::TheService << true;
        // What the service told anyone who asked, its proof for that asker's challenge too.
        QTest::newRow("an impostor repeating the service's answer") << Answerer::ImpostorRepeatingItsAnswer << false;
        QTest::newRow("an impostor answering without a proof") << Answerer::ImpostorWithoutProof << false;
    }

    void onlyTheFoldersOwnServiceIsJoined()
    {
        QFETCH(Answerer, answerer);
        QFETCH(bool, joined);
        ServiceFixture fixture;
        fixture.service->announce();
        const std::optional<ServiceAddress> written = ServiceAddress::read(fixture.folder.path());
        QVERIFY(written && !written->secret.isEmpty());

        const ServiceFixture::Answer told = fixture.send(
            "GET", QString::fromLatin1(cloud::serviceInfoPath) + "?challenge=" + cloud::service_proof::newChallenge());
        QCOMPARE(told.status, 200);
        QVERIFY(told.json().contains(QStringLiteral("proof")));
        QVERIFY(!told.body.contains(written->secret.toUtf8()));

        // The impostor answers where the file says the service is, as one that took the
        // dead service's ports would.
        ScriptedHttpServer impostor;
        if (answerer != Answerer::TheService) {
            QJsonObject answer = told.json();
            if (answerer == Answerer::ImpostorWithoutProof)
                answer.remove(QStringLiteral("proof"));
            impostor.answerWith({200, QJsonDocument(answer).toJson(), {{"Content-Type", "application/json"}}});
            ServiceAddress taken = *written;
            taken.http = QUrl(impostor.origin());
            taken.write(fixture.folder.path());
        }
        const std::optional<ServiceAddress> found = awaitTask(cloud::liveServiceOf(fixture.folder.path()));
        QCOMPARE(found.has_value(), joined);
        if (answerer != Answerer::TheService)
            QCOMPARE(impostor.requests.size(), 1);
    }

    void processIdsComeOnlyFromWholeNumbersInRange_data()
    {
        QTest::addColumn<double>("written");
        QTest::addColumn<qint64>("read");
        QTest::newRow("a process id") << 4242.0 << qint64(4242);
        QTest::newRow("far past any integer") << 1e300 << qint64(0);
        QTest::newRow("negative") << -7.0 << qint64(0);
        QTest::newRow("past the largest process id") << 4294967296.0 << qint64(0);
    }

    void processIdsComeOnlyFromWholeNumbersInRange()
    {
        QFETCH(double, written);
        QFETCH(qint64, read);
        const QJsonObject json{{QStringLiteral("http"), QStringLiteral("http://127.0.0.1:1")},
                               {QStringLiteral("instance"), QStringLiteral("run")},
                               {QStringLiteral("pid"), written}};
        const std::optional<ServiceAddress> address = ServiceAddress::fromJson(json);
        QVERIFY(address);
        QCOMPARE(address->pid, read);
    }
};

QTEST_GUILESS_MAIN(TestServiceDiscovery)
#include "tst_service_discovery.moc"
