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

    // The folder's address as written once `answerer` answers there; none when the service
    // did not keep a secret in the folder, or showed it. An impostor answers where the file
    // says the service is, as one that took the dead service's ports would, with what the
    // service told anyone who asked (its proof for that asker's challenge too).
    static std::optional<ServiceAddress> standIn(ScriptedHttpServer& impostor, Answerer answerer,
                                                 ServiceFixture& fixture)
    {
        std::optional<ServiceAddress> written = ServiceAddress::read(fixture.folder.path());
        const ServiceFixture::Answer told = fixture.send(
            "GET", QString::fromLatin1(cloud::serviceInfoPath) + "?challenge=" + cloud::service_proof::newChallenge());
        if (!written || written->secret.isEmpty() || told.status != 200
            || !told.json().contains(QStringLiteral("proof")) || told.body.contains(written->secret.toUtf8()))
            return std::nullopt;
        if (answerer == Answerer::TheService)
            return written;
        QJsonObject answer = told.json();
        if (answerer == Answerer::ImpostorWithoutProof)
            answer.remove(QStringLiteral("proof"));
        impostor.answerWith({200, QJsonDocument(answer).toJson(), {{"Content-Type", "application/json"}}});
        written->http = QUrl(impostor.origin());
        written->write(fixture.folder.path());
        return written;
    }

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
        ScriptedHttpServer impostor;
        QVERIFY(standIn(impostor, answerer, fixture));
        const std::optional<ServiceAddress> found = awaitTask(cloud::liveServiceOf(fixture.folder.path()));
        QCOMPARE(found.has_value(), joined);
        if (answerer != Answerer::TheService)
            QCOMPARE(impostor.requests.size(), 1);
    }

    // A program that joined the service follows its document port when the folder says it
    // moved, as it does once the service starts again and finds its old port taken; but
    // only once the one answering proves it wrote the folder, so a process that took the
    // ports after a crash cannot lead the program, and its identity tokens, elsewhere.
    void aJoinedProgramFollowsOnlyTheProvenService_data() { onlyTheFoldersOwnServiceIsJoined_data(); }

    void aJoinedProgramFollowsOnlyTheProvenService()
    {
        QFETCH(Answerer, answerer);
        QFETCH(bool, joined);
        ServiceFixture fixture;
        fixture.service->announce();
        ScriptedHttpServer impostor;
        std::optional<ServiceAddress> standing = standIn(impostor, answerer, fixture);
        QVERIFY(standing);
        ServiceAddress moved = *standing;
        moved.grpc = QStringLiteral("127.0.0.1:4711");
        moved.write(fixture.folder.path());

        const QString followed = awaitTask(cloud::provenDocumentsAddress(fixture.folder.path(), moved.http));
        QCOMPARE(followed, joined ? moved.grpc : QString());
        // The service proven, but not the one the program joined: its other services are
        // not followed, so neither are its documents.
        if (joined) {
            QUrl elsewhere = moved.http;
            elsewhere.setPort(moved.http.port() + 1);
            QCOMPARE(awaitTask(cloud::provenDocumentsAddress(fixture.folder.path(), elsewhere)), QString());
        }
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
