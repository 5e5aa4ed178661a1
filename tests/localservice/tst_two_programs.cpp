#include "platform/cloud/cloud_app.h"
#include "platform/cloud/network/service_address.h"
#include "platform/rtc/room.h"
#include "tests/cloud/identity/await_task.h"

#include <QCoro/QCoroNetworkReply>
#include <QProcess>
#include <QtTest>

using namespace cloud;

namespace {

const QString tutorEmail = QStringLiteral("tutor@mivora.test");
const QString studentEmail = QStringLiteral("ana@mivora.test");

// A program on the data folder, as the application opens it at start.
std::unique_ptr<CloudApp> openProgram(const QString& folder)
{
    CloudOptions options;
    options.backend = QStringLiteral("embedded");
    options.dataFolder = folder;
    options.projectId = QStringLiteral("mivora-local");
    EmbeddedIdentity::Options identity;
    identity.useKeychain = false;
    return awaitTask(CloudApp::open(options, identity));
}

// GET /api/token for a lesson's room, as the lobby asks for it.
QJsonObject roomToken(const QUrl& origin, const QString& idToken, const QString& room, const QString& name)
{
    QUrl url = origin;
    url.setPath(QStringLiteral("/api/token"));
    url.setQuery(QStringLiteral("room=%1&username=%2").arg(room, name));
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + idToken.toUtf8());
    QNetworkReply* reply = network.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(30000);
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

}  // namespace

// Many programs on one data folder: mivora-service owns it, and programs started on the same
// folder find it and meet through it (accounts, calendar, chats, the room hub).
class TestTwoPrograms : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder;
    QProcess service;
    QByteArray serviceOutput;

    bool startService()
    {
        service.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("MIVORA_CONFIG"));
        environment.remove(QStringLiteral("MIVORA_SITE_ORIGIN"));
        service.setProcessEnvironment(environment);
        service.start(qEnvironmentVariable("MIVORA_SERVICE"), {QStringLiteral("--data"), folder.path()});
        // Seeding the demo accounts hashes their passwords; the limit only guards a hang.
        return QTest::qWaitFor(
            [this] {
                serviceOutput += service.readAll();
                return serviceOutput.contains("serving") || service.state() == QProcess::NotRunning;
            },
            180000)
               && serviceOutput.contains("serving");
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(startService(), serviceOutput.constData()); }

    void cleanupTestCase()
    {
        if (service.state() != QProcess::NotRunning) {
            service.terminate();
            service.waitForFinished(30000);
        }
    }

    void secondProgramJoinsAndTheyMeet()
    {
        const std::optional<ServiceAddress> written = ServiceAddress::read(folder.path());
        QVERIFY(written);
        QCOMPARE(written->pid, service.processId());

        std::unique_ptr<CloudApp> tutorProgram = openProgram(folder.path());
        std::unique_ptr<CloudApp> studentProgram = openProgram(folder.path());
        for (const CloudApp* program : {tutorProgram.get(), studentProgram.get()}) {
            QVERIFY(program->joinedService());
            QCOMPARE(program->joinedService()->http, written->http);
            QVERIFY(!program->embeddedIdentity());
        }
        const UserPtr tutor =
            awaitTask(tutorProgram->identity().signInWithEmailAndPassword(tutorEmail, QStringLiteral("demo-tutor-1")));
        const UserPtr student = awaitTask(
            studentProgram->identity().signInWithEmailAndPassword(studentEmail, QStringLiteral("demo-student-1")));

        // The same calendar: a lesson the tutor teaches is one the student attends.
        const QuerySnapshot taught = awaitTask(tutorProgram->documents()
                                                   .collection(QStringLiteral("group_lessons"))
                                                   .whereEqualTo(QStringLiteral("tutorUid"), tutor->uid())
                                                   .limit(300)
                                                   .get());
        const QuerySnapshot attended = awaitTask(studentProgram->documents()
                                                     .collection(QStringLiteral("group_lessons"))
                                                     .whereArrayContains(QStringLiteral("enrolledUids"), student->uid())
                                                     .limit(300)
                                                     .get());
        QString sharedRoom;
        for (const DocumentSnapshot& lesson : taught.docs) {
            for (const DocumentSnapshot& other : attended.docs) {
                if (lesson.id == other.id && sharedRoom.isEmpty())
                    sharedRoom = lesson.data.value(QStringLiteral("roomName")).toString();
            }
        }
        QVERIFY(!sharedRoom.isEmpty());

        // A group-chat message written in one program reaches the other's live listen.
        const QuerySnapshot chats = awaitTask(studentProgram->documents()
                                                  .collection(QStringLiteral("group_chats"))
                                                  .whereArrayContains(QStringLiteral("memberUids"), student->uid())
                                                  .get());
        QVERIFY(!chats.isEmpty());
        const QString chatId = chats.docs.first().id;
        QList<QuerySnapshot> seen;
        ListenerRegistration listening = studentProgram->documents()
                                             .collection(QStringLiteral("group_chats"))
                                             .doc(chatId)
                                             .collection(QStringLiteral("messages"))
                                             .orderBy(QStringLiteral("createdAt"), Query::Direction::Descending)
                                             .limit(30)
                                             .snapshots([&](const QuerySnapshot& snapshot) { seen.append(snapshot); },
                                                        [](const CloudError&) {});
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 30000);
        const QString text = QStringLiteral("Hello from the other program");
        awaitTask(tutorProgram->documents()
                      .collection(QStringLiteral("group_chats"))
                      .doc(chatId)
                      .collection(QStringLiteral("messages"))
                      .add({{QStringLiteral("text"), Value(text)},
                            {QStringLiteral("senderUid"), Value(tutor->uid())},
                            {QStringLiteral("createdAt"), Value::serverTimestamp()}}));
        QTRY_VERIFY_WITH_TIMEOUT(!seen.last().docs.isEmpty()
                                     && seen.last().docs.first().data.value(QStringLiteral("text")).toString() == text,
                                 30000);
        listening.remove();

        // Both are let into the lesson's room by the service's hub, and see each other.
        const QJsonObject tutorGrant =
            roomToken(written->http, awaitTask(tutor->getIdToken(false)), sharedRoom, QStringLiteral("Tutor"));
        const QJsonObject studentGrant =
            roomToken(written->http, awaitTask(student->getIdToken(false)), sharedRoom, QStringLiteral("Ana"));
        QVERIFY2(tutorGrant.contains(QStringLiteral("token")), qPrintable(QJsonDocument(tutorGrant).toJson()));
        QVERIFY(studentGrant.contains(QStringLiteral("token")));
        rtc::RoomPtr tutorRoom = rtc::Room::create();
        rtc::RoomPtr studentRoom = rtc::Room::create();
        awaitTask(tutorRoom->connect(tutorGrant.value(QStringLiteral("serverUrl")).toString(),
                                     tutorGrant.value(QStringLiteral("token")).toString()));
        awaitTask(studentRoom->connect(studentGrant.value(QStringLiteral("serverUrl")).toString(),
                                       studentGrant.value(QStringLiteral("token")).toString()));
        QTRY_COMPARE_WITH_TIMEOUT(tutorRoom->remoteParticipants().size(), 1, 30000);
        QCOMPARE(tutorRoom->remoteParticipants().first()->identity(), student->uid());
        QCOMPARE(studentRoom->remoteParticipants().first()->identity(), tutor->uid());
        awaitTask(studentRoom->disconnect());
        awaitTask(tutorRoom->disconnect());
    }

    void nextProgramOwnsTheFolderOnceTheServiceIsGone()
    {
        service.kill();
        service.waitForFinished(30000);
        // The address is left behind by a service that was killed; it no longer answers.
        QVERIFY(ServiceAddress::read(folder.path()));
        std::unique_ptr<CloudApp> program = openProgram(folder.path());
        QVERIFY(!program->joinedService());
        QVERIFY(program->embeddedIdentity());
    }
};

QTEST_GUILESS_MAIN(TestTwoPrograms)
#include "tst_two_programs.moc"
