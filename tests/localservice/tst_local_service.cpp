/*
 * Sends HTTP requests to a running local service and checks the answers together with their
 * effects on accounts, mail and stored documents. Before each test a manual clock is installed, a
 * fixture is built and Ana is signed in; her token is passed explicitly with the requests that
 * need it. Codes are read back from the outbox, where the service writes its mail, and expiry is
 * tested by advancing the clock instead of waiting. The lesson and chat tests first store shared
 * data through putLessonAndChat(), which also changes the signed-in user.
 */
#include "platform/system/clock.h"
#include "tests/localservice/service_fixture.h"

#include <QtTest>

using Answer = ServiceFixture::Answer;

class TestLocalService : public QObject {
    Q_OBJECT

private:
    // Declared before the fixture, so even without cleanup() the members would be destroyed in the
    // right order, the fixture first.
    std::unique_ptr<platform::ManualClock> clock;
    std::unique_ptr<ServiceFixture> fixture;
    QString anaToken;
    QString anaUid;

    // The body is empty: the token alone tells the service which account, and so which address,
    // the code is for.
    Answer sendCode() { return fixture->post(QStringLiteral("/api/auth/send-code"), {}, anaToken); }
    Answer verifyCode(const QString& code)
    {
        return fixture->post(QStringLiteral("/api/auth/verify-code"), {{QStringLiteral("code"), code}}, anaToken);
    }
    // Gives a code that differs from `code` in each case: "0000" normally, and "0001" when the
    // real code happens to be "0000".
    static QString wrong(const QString& code) { return code == QStringLiteral("0000") ? "0001" : "0000"; }

    // Stores a group with one lesson and a chat with one message, with Ana as the student and
    // sender and Nino as the tutor. It leaves the tutor signed in, so currentUser() is no longer
    // Ana afterwards; two tests rely on that to get the tutor's token.
    void putLessonAndChat()
    {
        // Comes first because the tutor's account must exist before its uid can be looked up. The
        // token itself is not needed here.
        const QString tutorToken = fixture->signIn(QStringLiteral("tutor@example.com"), QStringLiteral("Nino"));
        Q_UNUSED(tutorToken)
        const QString tutorUid = fixture->identity().accountByEmail(QStringLiteral("tutor@example.com"))->uid;
        cloud::Documents& documents = *fixture->app->embeddedDocuments();
        cloud::WriteBatch batch = documents.batch();
        batch.set(documents.collection(QStringLiteral("groups")).doc(QStringLiteral("g1")),
                  {{QStringLiteral("tutorUid"), tutorUid}, {QStringLiteral("enrolledUids"), cloud::ValueList{anaUid}}});
        // The room name holds a plus sign on purpose, since that character is easily lost when a
        // query string is decoded.
        batch.set(documents.collection(QStringLiteral("group_lessons")).doc(QStringLiteral("l1")),
                  {{QStringLiteral("roomName"), QStringLiteral("room+1")},
                   {QStringLiteral("groupId"), QStringLiteral("g1")},
                   {QStringLiteral("tutorUid"), tutorUid},
                   {QStringLiteral("enrolledUids"), cloud::ValueList{anaUid}}});
        // A profile's role grants nothing in a lesson: the lesson and its group decide.
        batch.set(documents.collection(QStringLiteral("users")).doc(anaUid), {{QStringLiteral("role"), QStringLiteral("tutor")}});
        const cloud::DocumentReference chat = documents.collection(QStringLiteral("group_chats")).doc(QStringLiteral("c1"));
        batch.set(chat, {{QStringLiteral("groupName"), QStringLiteral("English B1")},
                         {QStringLiteral("memberUids"), cloud::ValueList{anaUid, tutorUid}}});
        // Ana is the sender, which decides both who gets the mail and who may ask for it in the
        // notify test.
        batch.set(chat.collection(QStringLiteral("messages")).doc(QStringLiteral("m1")),
                  {{QStringLiteral("senderUid"), anaUid},
                   {QStringLiteral("senderName"), QStringLiteral("Ana")},
                   {QStringLiteral("text"), QStringLiteral("Hello everyone")}});
        // Waits for the commit so that the documents are in place before the first request asks
        // for them.
        awaitTask(batch.commit());
    }

private Q_SLOTS:
    // The clock goes in before the fixture and the sign-in, so Ana's token is issued at 10:00 by
    // the manual clock and its lifetime can be measured from there.
    void init()
    {
        clock = std::make_unique<platform::ManualClock>(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
        platform::setClock(clock.get());
        fixture = std::make_unique<ServiceFixture>();
        anaToken = fixture->signIn(QStringLiteral("ana@example.com"));
        anaUid = fixture->identity().accountByEmail(QStringLiteral("ana@example.com"))->uid;
    }
    void cleanup()
    {
        // The fixture goes first, while the clock it was running with is still installed.
        fixture.reset();
        platform::setClock(nullptr);
    }

    // Each row is one request and the status it must be refused with. Apart from the value under
    // test a row is kept valid, so that the expected status can have only one cause.
    void rejectsBadRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown route") << QByteArray("GET") << "/api/nothing" << QByteArray() << true << 404;
        // The path exists for POST, but a GET to it is answered like an unknown route, with 404
        // and not 405.
        QTest::newRow("wrong method") << QByteArray("GET") << "/api/auth/send-code" << QByteArray() << true << 404;
        QTest::newRow("send-code signed out") << QByteArray("POST") << "/api/auth/send-code" << QByteArray() << false << 401;
        QTest::newRow("verify-code signed out") << QByteArray("POST") << "/api/auth/verify-code"
                                                << QByteArray(R"({"code":"1234"})") << false << 401;
        QTest::newRow("login-event signed out") << QByteArray("POST") << "/api/auth/login-event"
                                                << QByteArray(R"({"method":"password"})") << false << 401;
        QTest::newRow("token signed out") << QByteArray("GET") << "/api/token?room=r&username=u" << QByteArray() << false << 401;
        QTest::newRow("notify signed out") << QByteArray("POST") << "/api/group-chats/notify"
                                           << QByteArray(R"({"chatId":"c","messageId":"m"})") << false << 401;
        QTest::newRow("malformed JSON") << QByteArray("POST") << "/api/auth/verify-code" << QByteArray("{\"code\":") << true << 400;
        // The text is valid JSON, but the body has to be an object.
        QTest::newRow("JSON list") << QByteArray("POST") << "/api/auth/reset-code/send" << QByteArray("[1]") << false << 400;
        QTest::newRow("missing code") << QByteArray("POST") << "/api/auth/verify-code" << QByteArray("{}") << true << 400;
        // The number 1234 is not turned into text; a code must arrive as a string, which also
        // keeps leading zeros.
        QTest::newRow("code not text") << QByteArray("POST") << "/api/auth/verify-code" << QByteArray(R"({"code":1234})") << true << 400;
        QTest::newRow("missing e-mail") << QByteArray("POST") << "/api/auth/reset-code/send" << QByteArray("{}") << false << 400;
        QTest::newRow("missing reset token") << QByteArray("POST") << "/api/auth/reset-code/set"
                                             << QByteArray(R"({"email":"a@b.c","password":"secret9"})") << false << 400;
        // Only "os" is missing. The empty "browserVersion" is not the cause, as
        // loginEventIsAccepted() sends one too and gets 200.
        QTest::newRow("login event without os") << QByteArray("POST") << "/api/auth/login-event"
                                                << QByteArray(R"({"method":"password","source":"desktop","browser":"b","browserVersion":"","device":"desktop"})")
                                                << true << 400;
        QTest::newRow("token without username") << QByteArray("GET") << "/api/token?room=r" << QByteArray() << true << 400;
        // The %2F is decoded to a slash before the check, so the name would span two path
        // segments.
        QTest::newRow("room name not a segment") << QByteArray("GET") << "/api/token?room=a%2Fb&username=u" << QByteArray() << true << 400;
        QTest::newRow("room name dot-dot") << QByteArray("GET") << "/api/token?room=..&username=u" << QByteArray() << true << 400;
        QTest::newRow("notify without message id") << QByteArray("POST") << "/api/group-chats/notify"
                                                   << QByteArray(R"({"chatId":"c"})") << true << 400;
        // A slash in the id would make it address something below the chat collection, so it is
        // refused as malformed before any lookup.
        QTest::newRow("notify chat id with slash") << QByteArray("POST") << "/api/group-chats/notify"
                                                   << QByteArray(R"({"chatId":"c/x","messageId":"m"})") << true << 400;
        // The ids are well formed here, so the 404 comes from looking for the chat.
        QTest::newRow("notify unknown chat") << QByteArray("POST") << "/api/group-chats/notify"
                                             << QByteArray(R"({"chatId":"c","messageId":"m"})") << true << 404;
        // The room hub speaks WebSocket; a plain request gets 426, Upgrade Required.
        QTest::newRow("room hub over plain HTTP") << QByteArray("GET") << "/rtc" << QByteArray() << true << 426;
        QTest::newRow("missing file") << QByteArray("GET") << "/files/chat_attachments%2Fnone" << QByteArray() << true << 404;
    }
    void rejectsBadRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        const Answer answer = fixture->send(method, path, body, signedIn ? anaToken : QString());
        QCOMPARE(answer.status, status);
        // A refusal must also carry an error text, not just a status.
        QVERIFY2(!answer.error().isEmpty(), answer.body.constData());
    }

    void expiredOrForeignTokensAreRefused()
    {
        // One second past the lifetime, converted to the milliseconds that advance() takes. Ana's
        // token dates from init() and has now run out.
        clock->advance((cloud::EmbeddedIdentity::idTokenLifetimeSeconds + 1) * 1000);
        QCOMPARE(sendCode().status, 401);
        // Three parts joined by dots give the outline of a token, but the service never issued it.
        QCOMPARE(fixture->post(QStringLiteral("/api/auth/send-code"), {}, QStringLiteral("x.y.z")).status, 401);
    }

    void bodyLimitIsOneMebibyte()
    {
        // 1,048,576 spaces are just allowed, so the body is read and fails as JSON with 400. One
        // more byte gives 413, which tells the size limit apart from bad content.
        const QByteArray atLimit(1024 * 1024, ' ');
        QCOMPARE(fixture->send("POST", QStringLiteral("/api/auth/reset-code/send"), atLimit).status, 400);
        const Answer over = fixture->send("POST", QStringLiteral("/api/auth/reset-code/send"), atLimit + ' ');
        QCOMPARE(over.status, 413);
        QVERIFY(!over.error().isEmpty());
    }

    void verificationCodeMarksTheAddressVerified()
    {
        QCOMPARE(sendCode().status, 200);
        const QString code = fixture->lastCodeFor(QStringLiteral("ana@example.com"));
        QCOMPARE(code.size(), 4);

        const Answer wrongAnswer = verifyCode(wrong(code));
        // A wrong guess is refused and leaves the account unverified, but does not use up the
        // code: the right one still works below.
        QCOMPARE(wrongAnswer.status, 400);
        QCOMPARE(wrongAnswer.error(), QStringLiteral("The code is incorrect."));
        QVERIFY(!fixture->identity().account(anaUid)->emailVerified);

        QCOMPARE(verifyCode(code).status, 200);
        QVERIFY(fixture->identity().account(anaUid)->emailVerified);
        // A code works once.
        QCOMPARE(verifyCode(code).status, 400);

        QFile log(fixture->service->outbox().logPath());
        // The mask covers the group and other bits of QFileDevice::Permissions, so only the owner
        // may have access to the log, which holds codes.
        QCOMPARE(log.permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(!fixture->outbox().contains(anaToken.toUtf8()));
    }

    void repeatedWrongCodesAreRefused()
    {
        sendCode();
        const QString code = fixture->lastCodeFor(QStringLiteral("ana@example.com"));
        // Five wrong codes are each answered as incorrect. The attempt after them is refused with
        // 429 even though its code is right.
        for (int attempt = 0; attempt < 5; ++attempt)
            QCOMPARE(verifyCode(wrong(code)).status, 400);
        QCOMPARE(verifyCode(code).status, 429);

        // A new code starts with a fresh count of attempts, so the user is not locked out for
        // good.
        sendCode();
        QCOMPARE(verifyCode(fixture->lastCodeFor(QStringLiteral("ana@example.com"))).status, 200);
    }

    void codesExpireAfterTenMinutes()
    {
        sendCode();
        const QString code = fixture->lastCodeFor(QStringLiteral("ana@example.com"));
        // Moves the clock by exactly ten minutes, 600,000 ms. The code is already expired at that
        // moment, so its last valid instant lies before it.
        clock->advance(10 * 60 * 1000);
        const Answer expired = verifyCode(code);
        QCOMPARE(expired.status, 400);
        QCOMPARE(expired.error(), QStringLiteral("The code has expired. Please request a new one."));
    }

    void passwordResetByCode()
    {
        const QJsonObject email{{QStringLiteral("email"), QStringLiteral(" ANA@example.com ")}};
        QCOMPARE(fixture->post(QStringLiteral("/api/auth/reset-code/send"), email).status, 200);
        // Unknown addresses get the same answer and no mail.
        const QByteArray before = fixture->outbox();
        QCOMPARE(fixture->post(QStringLiteral("/api/auth/reset-code/send"), {{QStringLiteral("email"), QStringLiteral("who@example.com")}}).status,
                 200);
        // An unchanged outbox shows what the equal status hides: no mail went to the unknown
        // address.
        QCOMPARE(fixture->outbox(), before);

        const QString code = fixture->lastCodeFor(QStringLiteral("ana@example.com"));
        QCOMPARE(fixture->post(QStringLiteral("/api/auth/reset-code/verify"),
                               {{QStringLiteral("email"), QStringLiteral("ana@example.com")}, {QStringLiteral("code"), wrong(code)}})
                     .status,
                 400);
        const Answer verified = fixture->post(QStringLiteral("/api/auth/reset-code/verify"),
                                              {{QStringLiteral("email"), QStringLiteral("ana@example.com")}, {QStringLiteral("code"), code}});
        QCOMPARE(verified.status, 200);
        // A correct code is exchanged for a reset token, and setting the password asks for that
        // token instead of the code.
        const QString resetToken = verified.json().value(QStringLiteral("resetToken")).toString();
        QVERIFY(!resetToken.isEmpty());
        // Entering a code sent by mail proves that the address is the user's own, so it counts as
        // verified too.
        QVERIFY(fixture->identity().account(anaUid)->emailVerified);

        auto setPassword = [&](const QString& password, const QString& token) {
            return fixture->post(QStringLiteral("/api/auth/reset-code/set"),
                                 {{QStringLiteral("email"), QStringLiteral("ana@example.com")},
                                  {QStringLiteral("resetToken"), token},
                                  {QStringLiteral("password"), password}});
        };
        // The order of these calls matters. The short password and the forged token are refused
        // without spending the real token, which then works once and is refused when used again.
        QCOMPARE(setPassword(QStringLiteral("12345"), resetToken).status, 400);
        QCOMPARE(setPassword(QStringLiteral("brandNew42"), QStringLiteral("forged")).status, 400);
        QCOMPARE(setPassword(QStringLiteral("brandNew42"), resetToken).status, 200);
        QCOMPARE(setPassword(QStringLiteral("another42"), resetToken).status, 400);
        QVERIFY(awaitTask(fixture->identity().signInWithEmailAndPassword(QStringLiteral("ana@example.com"),
                                                                         QStringLiteral("brandNew42"))));
        // Neither the new password nor the reset token may turn up in the mail log.
        QVERIFY(!fixture->outbox().contains("brandNew42"));
        QVERIFY(!fixture->outbox().contains(resetToken.toUtf8()));
    }

    void loginEventIsAccepted()
    {
        const Answer answer = fixture->post(QStringLiteral("/api/auth/login-event"),
                                            {{QStringLiteral("method"), QStringLiteral("password")},
                                             {QStringLiteral("source"), QStringLiteral("desktop")},
                                             {QStringLiteral("browser"), QStringLiteral("Mivora Desktop")},
                                             {QStringLiteral("browserVersion"), QString()},
                                             {QStringLiteral("os"), QStringLiteral("Linux 6.1")},
                                             {QStringLiteral("device"), QStringLiteral("desktop")}},
                                            anaToken);
        QCOMPARE(answer.status, 200);
    }

    void roomTokenForLessonMembers()
    {
        putLessonAndChat();
        // "+" arrives percent-encoded and stays part of the name.
        const Answer answer = fixture->send("GET", QStringLiteral("/api/token?room=room%2B1&username=Ana%20B"), {}, anaToken);
        QCOMPARE(answer.status, 200);
        // Ana's profile says "tutor", yet she gets "student", because she is among the enrolled of
        // the lesson and not its tutor.
        QCOMPARE(answer.json().value(QStringLiteral("role")).toString(), QStringLiteral("student"));
        // The rooms are reached on the same port as the HTTP service, under /rtc.
        QCOMPARE(answer.json().value(QStringLiteral("serverUrl")).toString(),
                 QStringLiteral("ws://127.0.0.1:%1/rtc").arg(fixture->service->baseUrl().port()));
        // Checks the token with the service's own verifier, which gives back the grant: room,
        // identity, display name and the role inside the metadata.
        const auto grant = fixture->service->roomTokens().verify(answer.json().value(QStringLiteral("token")).toString());
        QVERIFY(grant);
        QCOMPARE(grant->room, QStringLiteral("room+1"));
        QCOMPARE(grant->identity, anaUid);
        QCOMPARE(grant->name, QStringLiteral("Ana B"));
        QCOMPARE(QJsonDocument::fromJson(grant->metadata.toUtf8()).object().value(QStringLiteral("role")).toString(),
                 QStringLiteral("student"));

        // The tutor signed in last, inside putLessonAndChat(), so this is Nino's token. It has to
        // be taken before the outsider signs in below and becomes the current user.
        const QString tutorToken = awaitTask(fixture->identity().currentUser()->getIdToken());
        QCOMPARE(fixture->send("GET", QStringLiteral("/api/token?room=room%2B1&username=Nino"), {}, tutorToken)
                     .json().value(QStringLiteral("role")).toString(),
                 QStringLiteral("tutor"));

        const QString outsider = fixture->signIn(QStringLiteral("eve@example.com"));
        QCOMPARE(fixture->send("GET", QStringLiteral("/api/token?room=room%2B1&username=Eve"), {}, outsider).status, 403);
        // A room that no lesson uses gets the same 403 as a room the caller is not a member of.
        QCOMPARE(fixture->send("GET", QStringLiteral("/api/token?room=other&username=Ana"), {}, anaToken).status, 403);

        // The same token that passed above must fail once its lifetime is over.
        clock->advance((localservice::RoomTokens::lifetimeSeconds + 1) * 1000);
        QVERIFY(!fixture->service->roomTokens().verify(answer.json().value(QStringLiteral("token")).toString()));
    }

    void chatNotifyMailsTheOtherMembers()
    {
        putLessonAndChat();
        const QJsonObject body{{QStringLiteral("chatId"), QStringLiteral("c1")}, {QStringLiteral("messageId"), QStringLiteral("m1")}};
        QCOMPARE(fixture->post(QStringLiteral("/api/group-chats/notify"), body, anaToken).status, 200);
        const QByteArray mail = fixture->outbox();
        // The line holds the address, a subject made from the group name, and the text after the
        // sender's name. The sender gets no mail about her own message.
        QVERIFY(mail.contains("<tutor@example.com> \"New message in English B1\": Ana: Hello everyone"));
        QVERIFY(!mail.contains("<ana@example.com>"));

        const QString tutorToken = awaitTask(fixture->identity().currentUser()->getIdToken());
        // The tutor belongs to the chat too but did not send this message, so membership alone
        // does not allow the call.
        QCOMPARE(fixture->post(QStringLiteral("/api/group-chats/notify"), body, tutorToken).status, 403);
    }

    void servesFilesAndPagePlaceholders()
    {
        QTemporaryFile local;
        QVERIFY(local.open());
        local.write("%PDF-1.4 demo");
        // putFile() is given the name and not the open file, so the content must have left the
        // buffer before.
        local.flush();
        // The slashes, the space and the brackets test that the download address encodes the path
        // and that the service decodes it back to the same name.
        const QString objectPath = QStringLiteral("chat_attachments/c1/u1/17-notes (1).pdf");
        awaitTask(fixture->app->embeddedFiles()->putFile(objectPath, local.fileName(), QStringLiteral("application/pdf")));
        const QUrl url = awaitTask(fixture->app->embeddedFiles()->downloadUrl(objectPath));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        const Answer file = fixture->send("GET", url.toString(QUrl::FullyEncoded));
        QCOMPARE(file.status, 200);
        QCOMPARE(file.contentType, QByteArray("application/pdf"));
        QCOMPARE(file.body, QByteArray("%PDF-1.4 demo"));
        // Decoded, the path would climb out of the file store to the account list; it has to look
        // like a missing file.
        QCOMPARE(fixture->send("GET", QStringLiteral("/files/..%2Fidentity%2Faccounts.json")).status, 404);

        // The path decodes to one with a script tag. The placeholder page must not repeat it as
        // markup, which the check of the body below confirms.
        const Answer page = fixture->send("GET", QStringLiteral("/tutor/billing%3Cscript%3E"));
        QCOMPARE(page.status, 200);
        QVERIFY(page.contentType.startsWith("text/html"));
        QVERIFY(page.body.contains("web site"));
        QVERIFY(!page.body.contains("<script>"));
        QCOMPARE(fixture->send("GET", QStringLiteral("/student/groups")).status, 200);
    }
};

// Runs the tests with a QCoreApplication, which gives the service and the requests an event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestLocalService)
#include "tst_local_service.moc"
