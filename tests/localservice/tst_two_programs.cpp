#include "platform/cloud/cloud_app.h"
#include "platform/cloud/network/service_address.h"
#include "platform/rtc/room.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/support/child_process.h"

#include <QCoro/QCoroNetworkReply>
#include <QProcess>
#include <QTcpServer>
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

// GET /api/token for a lesson's room, as the lobby asks for it: the status and the answer.
std::pair<int, QJsonObject> roomToken(const QUrl& origin, const QString& idToken, const QString& room,
                                      const QString& name)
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
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return {status, answer};
}

// A process that owns a data folder and serves it: mivora-service, or the program itself
// on its embedded default (as the README's run command starts it).
struct Owner {
    QTemporaryDir folder;
    QProcess process;
    QByteArray output;

    // Starts it and waits until it serves; seeding the demo accounts hashes their passwords,
    // and the limit only guards a hang.
    bool start(const QString& executable, const QByteArray& servingLine, const QStringList& options = {})
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("MIVORA_CONFIG"));
        environment.remove(QStringLiteral("MIVORA_SITE_ORIGIN"));
        process.setProcessEnvironment(environment);
        process.start(executable, QStringList{QStringLiteral("--data"), folder.path()} + options);
        return QTest::qWaitFor(
                   [&] {
                       output += process.readAll();
                       return output.contains(servingLine) || process.state() == QProcess::NotRunning;
                   },
                   180000)
               && output.contains(servingLine);
    }

    // Ends it as a crash would (nothing of its own runs) and waits until it is gone.
    void kill()
    {
        process.kill();
        process.waitForFinished(30000);
        output.clear();
    }

    ~Owner()
    {
        stopChildProcess(process);
    }
};

bool succeeds(QCoro::Task<void> task)
{
    try {
        awaitTask(std::move(task));
        return true;
    } catch (const CloudError&) {
        return false;
    }
}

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

        // The same calendar, live: a lesson the tutor teaches is one the student attends, and
        // the tutor's change to it shows in the student's calendar.
        QList<QuerySnapshot> calendar;
        ListenerRegistration calendarListen =
            studentProgram->documents()
                .collection(QStringLiteral("group_lessons"))
                .whereArrayContains(QStringLiteral("enrolledUids"), student->uid())
                .limit(300)
                .snapshots([&](const QuerySnapshot& snapshot) { calendar.append(snapshot); }, [](const CloudError&) {});
        const QuerySnapshot taught = awaitTask(tutorProgram->documents()
                                                   .collection(QStringLiteral("group_lessons"))
                                                   .whereEqualTo(QStringLiteral("tutorUid"), tutor->uid())
                                                   .limit(300)
                                                   .get());
        QTRY_VERIFY_WITH_TIMEOUT(!calendar.isEmpty(), 30000);
        QString sharedLesson;
        QString sharedRoom;
        QString othersRoom;  // of a lesson the student does not attend
        for (const DocumentSnapshot& lesson : taught.docs) {
            const bool attended = std::any_of(calendar.last().docs.cbegin(), calendar.last().docs.cend(),
                                              [&](const DocumentSnapshot& other) { return other.id == lesson.id; });
            const QString room = lesson.data.value(QStringLiteral("roomName")).toString();
            if (attended && sharedRoom.isEmpty()) {
                sharedLesson = lesson.id;
                sharedRoom = room;
            } else if (!attended) {
                othersRoom = room;
            }
        }
        QVERIFY(!sharedRoom.isEmpty());
        QVERIFY(!othersRoom.isEmpty());
        // Lessons are the service's records: a program may read its own, never change one.
        try {
            awaitTask(tutorProgram->documents()
                          .collection(QStringLiteral("group_lessons"))
                          .doc(sharedLesson)
                          .update({{QStringLiteral("title"), Value(QStringLiteral("Moved"))}}));
            QFAIL("a program changed a lesson");
        } catch (const CloudError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("permission denied")), qPrintable(error.message()));
        }
        calendarListen.remove();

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

        // Both are let into the lesson's room by the service's hub, and see each other; the
        // owner checks the other programs' identity and room tokens as its own.
        const QString studentToken = awaitTask(student->getIdToken(false));
        QCOMPARE(roomToken(written->http, QStringLiteral("forged"), sharedRoom, QStringLiteral("Ana")).first, 401);
        QCOMPARE(roomToken(written->http, studentToken, othersRoom, QStringLiteral("Ana")).first, 403);
        const auto [tutorStatus, tutorGrant] =
            roomToken(written->http, awaitTask(tutor->getIdToken(false)), sharedRoom, QStringLiteral("Tutor"));
        const auto [studentStatus, studentGrant] = roomToken(written->http, studentToken, sharedRoom, QStringLiteral("Ana"));
        QVERIFY2(tutorStatus == 200, qPrintable(QJsonDocument(tutorGrant).toJson()));
        QCOMPARE(studentStatus, 200);
        const QString hub = tutorGrant.value(QStringLiteral("serverUrl")).toString();
        rtc::RoomPtr intruder = rtc::Room::create();
        bool intruderRefused = false;
        try {
            awaitTask(intruder->connect(hub, QStringLiteral("not-a-token")));
        } catch (const std::exception&) {
            intruderRefused = true;
        }
        QVERIFY(intruderRefused);
        rtc::RoomPtr tutorRoom = rtc::Room::create();
        rtc::RoomPtr studentRoom = rtc::Room::create();
        awaitTask(tutorRoom->connect(hub, tutorGrant.value(QStringLiteral("token")).toString()));
        awaitTask(studentRoom->connect(studentGrant.value(QStringLiteral("serverUrl")).toString(),
                                       studentGrant.value(QStringLiteral("token")).toString()));
        QTRY_COMPARE_WITH_TIMEOUT(tutorRoom->remoteParticipants().size(), 1, 30000);
        QCOMPARE(tutorRoom->remoteParticipants().first()->identity(), student->uid());
        QCOMPARE(studentRoom->remoteParticipants().first()->identity(), tutor->uid());
        awaitTask(studentRoom->disconnect());
        awaitTask(tutorRoom->disconnect());
    }

    // mivora-service told to listen on another address than 127.0.0.1 (here IPv6 loopback,
    // which every test machine has, where a school would name its network address): a
    // program given that address signs in and reads through all of the service's protocols.
    void programJoinsByTheAddressTheServiceListensOn()
    {
        Owner listening;
        if (!listening.start(qEnvironmentVariable("MIVORA_SERVICE"), "serving",
                             {QStringLiteral("--listen"), QStringLiteral("[::1]:0")})) {
            if (listening.output.contains("cannot listen"))
                QSKIP("this machine has no IPv6 loopback");
            QFAIL(listening.output.constData());
        }
        const std::optional<ServiceAddress> written = ServiceAddress::read(listening.folder.path());
        QVERIFY(written);
        QCOMPARE(written->http.host(), QStringLiteral("::1"));

        QTemporaryDir elsewhere;
        CloudOptions options;
        options.backend = QStringLiteral("embedded");
        options.dataFolder = elsewhere.path();
        options.serviceOrigin = written->http;
        EmbeddedIdentity::Options identity;
        identity.useKeychain = false;
        std::unique_ptr<CloudApp> program = awaitTask(CloudApp::open(options, identity));
        QVERIFY(program->joinedService());
        const UserPtr student = awaitTask(
            program->identity().signInWithEmailAndPassword(studentEmail, QStringLiteral("demo-student-1")));
        const QuerySnapshot attended = awaitTask(program->documents()
                                                     .collection(QStringLiteral("group_lessons"))
                                                     .whereArrayContains(QStringLiteral("enrolledUids"), student->uid())
                                                     .limit(300)
                                                     .get());
        QVERIFY(!attended.isEmpty());
        const QString room = attended.docs.first().data.value(QStringLiteral("roomName")).toString();
        const auto [status, grant] =
            roomToken(written->http, awaitTask(student->getIdToken(false)), room, QStringLiteral("Ana"));
        QCOMPARE(status, 200);
        QCOMPARE(QUrl(grant.value(QStringLiteral("serverUrl")).toString()).host(), QStringLiteral("::1"));
        QCOMPARE(roomToken(written->http, QStringLiteral("forged"), room, QStringLiteral("Ana")).first, 401);
    }

    // A program joined to mivora-service goes on across the service's crashes: killed in
    // the middle of a send and started again, 50 times. The service comes back on the same
    // addresses (once, with its document port taken meanwhile, on another, which the
    // program follows); a send that failed is sent again under the same message id; the
    // program's live list holds every message once, acknowledged ones included, without an
    // error; and it sends again once the service is back.
    void joinedProgramOutlivesTheServicesCrashes()
    {
        const int rounds = 50;
        const QString executable = qEnvironmentVariable("MIVORA_SERVICE");
        Owner owner;
        QVERIFY2(owner.start(executable, "serving"), owner.output.constData());
        const QString folder = owner.folder.path();
        const std::optional<ServiceAddress> first = ServiceAddress::read(folder);
        QVERIFY(first);

        std::unique_ptr<CloudApp> program = openProgram(folder);
        QVERIFY(program->joinedService());
        const UserPtr student = awaitTask(
            program->identity().signInWithEmailAndPassword(studentEmail, QStringLiteral("demo-student-1")));
        const QuerySnapshot chats = awaitTask(program->documents()
                                                  .collection(QStringLiteral("group_chats"))
                                                  .whereArrayContains(QStringLiteral("memberUids"), student->uid())
                                                  .get());
        QVERIFY(!chats.isEmpty());
        const DocumentReference chat =
            program->documents().collection(QStringLiteral("group_chats")).doc(chats.docs.first().id);
        const CollectionReference messages = chat.collection(QStringLiteral("messages"));
        QStringList shown;
        QList<CloudError> errors;
        ListenerRegistration listening = messages.snapshots(
            [&](const QuerySnapshot& snapshot) {
                shown.clear();
                for (const DocumentSnapshot& message : snapshot.docs)
                    shown.append(message.id);
            },
            [&](const CloudError& error) { errors.append(error); });
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 30000);
        const qsizetype seeded = shown.size();

        // The message and the chat's last message in one batch, as the chats send them (the
        // rules take nothing less: the last message names its sender).
        const auto send = [&](const QString& id) {
            WriteBatch batch = program->documents().batch();
            batch.set(messages.doc(id), {{QStringLiteral("text"), Value(id)},
                                         {QStringLiteral("senderUid"), Value(student->uid())},
                                         {QStringLiteral("createdAt"), Value::serverTimestamp()}});
            batch.update(chat, {{QStringLiteral("lastMessage"),
                                 ValueMap{{QStringLiteral("text"), Value(id)},
                                          {QStringLiteral("senderUid"), Value(student->uid())},
                                          {QStringLiteral("senderName"), Value(QStringLiteral("Ana"))},
                                          {QStringLiteral("at"), Value::serverTimestamp()}}}});
            return batch.commit();
        };
        QStringList sent;
        int acknowledged = 0;
        QString documents = first->grpc;
        for (int round = 0; round < rounds; ++round) {
            const QString id = QStringLiteral("round-%1").arg(round);
            QCoro::Task<void> sending = send(id);
            owner.kill();
            const bool answered = succeeds(std::move(sending));
            acknowledged += answered ? 1 : 0;
            QVERIFY(!succeeds(send(id + QStringLiteral("-while-gone"))));

            QTcpServer squatter;
            const bool portTaken = round == 1;
            if (portTaken)
                QVERIFY(squatter.listen(QHostAddress::LocalHost, quint16(documents.section(u':', -1).toUInt())));
            QVERIFY2(owner.start(executable, "serving"), owner.output.constData());
            squatter.close();
            const std::optional<ServiceAddress> again = ServiceAddress::read(folder);
            QVERIFY(again);
            QCOMPARE(again->http, first->http);
            QCOMPARE(again->grpc != documents, portTaken);
            documents = again->grpc;
            if (!answered)
                QTRY_VERIFY_WITH_TIMEOUT(succeeds(send(id)), 30000);
            sent.append(id);
            QTRY_VERIFY_WITH_TIMEOUT(shown.size() == seeded + sent.size(), 30000);
            for (const QString& each : std::as_const(sent))
                QCOMPARE(shown.count(each), 1);
        }
        QVERIFY(errors.isEmpty());
        qInfo("%d of %d sends were answered before their service was killed", acknowledged, rounds);
        listening.remove();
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
