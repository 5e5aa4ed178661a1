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

// A process that owns a data folder and serves it: mivora-service, or the program itself
// on its embedded default (as the README's run command starts it).
struct Owner {
    QTemporaryDir folder;
    QProcess process;
    QByteArray output;

    // Starts it and waits until it serves; seeding the demo accounts hashes their passwords,
    // and the limit only guards a hang.
    bool start(const QString& executable, const QByteArray& servingLine)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("MIVORA_CONFIG"));
        environment.remove(QStringLiteral("MIVORA_SITE_ORIGIN"));
        process.setProcessEnvironment(environment);
        process.start(executable, {QStringLiteral("--data"), folder.path()});
        return QTest::qWaitFor(
                   [&] {
                       output += process.readAll();
                       return output.contains(servingLine) || process.state() == QProcess::NotRunning;
                   },
                   180000)
               && output.contains(servingLine);
    }

    ~Owner()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(30000))
            process.kill();
        process.waitForFinished();
    }
};

}  // namespace

// Many programs on one data folder: the first owns it (mivora-service, or the program on
// its embedded default), and programs started on the same folder find it and meet through
// it (accounts, calendar, chats, the room hub).
class TestTwoPrograms : public QObject {
    Q_OBJECT

private:
    Owner service;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(service.start(qEnvironmentVariable("MIVORA_SERVICE"), "serving"), service.output.constData());
    }

    void secondProgramJoinsAndTheyMeet_data()
    {
        QTest::addColumn<bool>("program");
        QTest::newRow("mivora-service owns the folder") << false;
        QTest::newRow("the first program owns the folder") << true;
    }

    void secondProgramJoinsAndTheyMeet()
    {
        QFETCH(bool, program);
        std::optional<Owner> firstProgram;
        if (program) {
            firstProgram.emplace();
            QVERIFY2(firstProgram->start(qEnvironmentVariable("MIVORA_PROGRAM"), "Mivora local service at"),
                     firstProgram->output.constData());
        }
        Owner& owner = program ? *firstProgram : service;
        const QString folder = owner.folder.path();
        const std::optional<ServiceAddress> written = ServiceAddress::read(folder);
        QVERIFY(written);
        QCOMPARE(written->pid, owner.process.processId());

        std::unique_ptr<CloudApp> tutorProgram = openProgram(folder);
        std::unique_ptr<CloudApp> studentProgram = openProgram(folder);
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
        service.process.kill();
        service.process.waitForFinished(30000);
        // The address is left behind by a service that was killed; it no longer answers.
        QVERIFY(ServiceAddress::read(service.folder.path()));
        std::unique_ptr<CloudApp> program = openProgram(service.folder.path());
        QVERIFY(!program->joinedService());
        QVERIFY(program->embeddedIdentity());
    }
};

QTEST_GUILESS_MAIN(TestTwoPrograms)
#include "tst_two_programs.moc"
