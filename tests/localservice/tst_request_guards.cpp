// What the local service refuses before any endpoint sees a request: foreign hosts and
// origins, bodies over their limit or without the credentials a large one needs, requests
// sent too slowly, too many at once from one address or from all; how it rides out running
// out of descriptors; and who may fetch a stored file.
#include "localservice/download_tokens.h"
#include "localservice/own_address.h"
#include "platform/system/clock.h"
#include "tests/localservice/service_fixture.h"

#include <QDir>
#include <QTcpSocket>
#include <QtTest>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using Answer = ServiceFixture::Answer;

namespace {

// The account that restart() signs in anew for every service. The tests use its address both to
// sign in and to look for the mail a request caused.
const QString ana = QStringLiteral("ana@example.com");

// Only the sweep interval differs from the defaults, so a test can read the other limits from a
// plain Limits(). Sweeps run in real time while timeouts follow the manual clock: after
// clock->advance() an overdue request is noticed within about 10 ms.
localservice::HttpServer::Limits quickSweeps()
{
    localservice::HttpServer::Limits limits;
    limits.sweepInterval = std::chrono::milliseconds(10);
    return limits;
}

// A client that writes exactly the bytes it is given.
struct RawClient {
    // The socket can be neither copied nor moved, and the readyRead handler holds this, so tests
    // that keep several clients hold them through unique_ptr.
    QTcpSocket socket;
    QByteArray received;

    // A non-null from sets the address the service sees the client come from; it must be bound
    // before connecting. QVERIFY leaves only the constructor when it fails: the failure is
    // recorded, but the calling test runs on.
    explicit RawClient(quint16 port, const QHostAddress& from = {})
    {
        if (!from.isNull())
            socket.bind(from);
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        // The kernel completes the connection from the listen queue, so this succeeds even before
        // the service has accepted it. runningOutOfDescriptorsPausesAccepting() depends on that.
        QVERIFY(socket.waitForConnected(5000));
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
    }
    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        // Hands over what the kernel takes without blocking. The rest of a large body leaves
        // later, while the event loop runs inside status() or qWait().
        socket.flush();
    }
    // True once the blank line that ends the head is in; the body of the answer may still be on
    // its way.
    bool answered() const { return received.contains("\r\n\r\n"); }
    // The status of the answer, once one arrived.
    int status()
    {
        // The QTRY macro contains a plain return, which does not compile in a function returning
        // int, hence the void lambda. The 30 seconds are real time, whatever the manual clock
        // says.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(answered(), 30'000); }();
        // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 413 ..." gives 413. With nothing
        // received the result is -1, which matches no expected status.
        return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : -1;
    }
};

}  // namespace

// QtTest runs init() and cleanup() around each data row, so no row sees the accounts, mails or
// connections of another. It calls only slots without parameters as tests, which is why restart()
// and uploadHead() can stand among them.
class TestRequestGuards : public QObject {
    Q_OBJECT

private:
    // platform::setClock() is given a bare pointer to this, so the clock has to outlive the
    // service. Being declared before fixture, it is also destroyed after it.
    std::unique_ptr<platform::ManualClock> clock;
    std::unique_ptr<ServiceFixture> fixture;
    // Valid only for the current fixture; restart() fetches the token and the uid again.
    QString anaToken;
    QString anaUid;

    // Asked of the running service at each call, because restart() replaces the service and an
    // earlier port may no longer hold.
    quint16 port() const { return quint16(fixture->service->baseUrl().port()); }
    QByteArray ownHost() const { return "127.0.0.1:" + QByteArray::number(port()); }
    // Puts the service's own port where a case says %PORT%.
    QByteArray withPort(QByteArray text) const { return text.replace("%PORT%", QByteArray::number(port())); }

private Q_SLOTS:
    void init()
    {
        // The clock is installed before restart() builds the service. From then on time stands at
        // this moment until a test calls advance(), so a slow machine cannot cause a timeout by
        // itself.
        clock = std::make_unique<platform::ManualClock>(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
        platform::setClock(clock.get());
        restart(quickSweeps());
    }
    void restart(const localservice::HttpServer::Limits& limits)
    {
        // Without this reset, the assignment below would build the new service while the old one
        // was still alive.
        fixture.reset();
        fixture = std::make_unique<ServiceFixture>(limits);
        anaToken = fixture->signIn(ana);
        anaUid = fixture->identity().accountByEmail(ana)->uid;
        // Makes ana the sole member of chat c1, the chat that uploadHead() names in its object
        // path.
        awaitTask(fixture->app->embeddedDocuments()->collection(QStringLiteral("group_chats")).doc(QStringLiteral("c1")).set(
            {{QStringLiteral("memberUids"), cloud::ValueList{anaUid}}}));
    }
    // Builds the head alone; length is merely declared, and the caller decides how much body
    // follows, if any. The slashes of the object name are written %2F to keep it one query value.
    // An empty authorization leaves that field out altogether.
    QByteArray uploadHead(qint64 length, const QByteArray& authorization) const
    {
        QByteArray head = "POST /v0/b/demo/o?name=chat_attachments%2Fc1%2F" + anaUid.toLatin1()
                          + "%2F1-a.bin HTTP/1.1\r\nHost: " + ownHost()
                          + "\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                          + QByteArray::number(length) + "\r\n";
        if (!authorization.isEmpty())
            head += "Authorization: " + authorization + "\r\n";
        return head + "\r\n";
    }
    void cleanup()
    {
        // The service goes first, while its clock is still installed; the clock object itself
        // lives until the next init() replaces it.
        fixture.reset();
        platform::setClock(nullptr);
    }

    // The fields are set between the request line and Content-Length. A wrong or absent Host gives
    // 421; a right Host with a foreign Origin gives 403, so the status tells which check refused.
    void onlyOwnHostsAndOrigins_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<int>("status");
        QTest::newRow("own address") << QByteArray("Host: 127.0.0.1:%PORT%\r\n") << 200;
        // Host names compare without regard to case, but the port has to match exactly, as the
        // rows with port 1 and with no port show.
        QTest::newRow("localhost") << QByteArray("Host: LocalHost:%PORT%\r\n") << 200;
        QTest::newRow("own origin") << QByteArray("Host: 127.0.0.1:%PORT%\r\nOrigin: http://localhost:%PORT%\r\n") << 200;
        QTest::newRow("rebound DNS name") << QByteArray("Host: attacker.example:%PORT%\r\n") << 421;
        QTest::newRow("own name, other port") << QByteArray("Host: 127.0.0.1:1\r\n") << 421;
        QTest::newRow("own name, no port") << QByteArray("Host: 127.0.0.1\r\n") << 421;
        QTest::newRow("no host") << QByteArray() << 421;
        // Browsers send a text/plain POST to another site without asking first by a preflight, so
        // the service itself has to turn it down by its Origin.
        QTest::newRow("cross-site post")
            << QByteArray("Host: 127.0.0.1:%PORT%\r\nOrigin: http://attacker.example\r\nContent-Type: text/plain\r\n")
            << 403;
        // Browsers send the word null for pages without an origin of their own. It must not be
        // taken for an absent Origin, which is accepted.
        QTest::newRow("sandboxed page") << QByteArray("Host: 127.0.0.1:%PORT%\r\nOrigin: null\r\n") << 403;
        // The scheme is part of an origin: the same host and port under https is still foreign to
        // a service reached over http.
        QTest::newRow("own host over https") << QByteArray("Host: 127.0.0.1:%PORT%\r\nOrigin: https://127.0.0.1:%PORT%\r\n")
                                             << 403;
        QTest::newRow("own host, other port") << QByteArray("Host: 127.0.0.1:%PORT%\r\nOrigin: http://127.0.0.1:1\r\n")
                                              << 403;
    }
    void onlyOwnHostsAndOrigins()
    {
        QFETCH(QByteArray, fields);
        QFETCH(int, status);
        const QByteArray body = R"({"email":"ana@example.com"})";
        RawClient client(port());
        client.send("POST /api/auth/reset-code/send HTTP/1.1\r\n" + withPort(fields)
                    + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Waiting for the answer first matters: before it, an empty outbox would prove nothing.
        QCOMPARE(client.status(), status);
        // A refused request does nothing: no reset mail.
        QCOMPARE(fixture->lastCodeFor(ana).isEmpty(), status != 200);
    }

    // A service told to listen on a school network's address answers to that address, as
    // programs name it in Host and as its own pages name it in Origin, and to nothing else.
    void ownAddressIsTheListenAddress_data()
    {
        // These rows test OwnAddress by itself, with no connection made, so the addresses need not
        // exist on this machine and the port can be a fixed 8080.
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("own");
        QTest::newRow("IPv4") << "192.168.1.10" << QByteArray("192.168.1.10:8080") << QByteArray() << true;
        QTest::newRow("IPv4, its page") << "192.168.1.10" << QByteArray("192.168.1.10:8080")
                                        << QByteArray("http://192.168.1.10:8080") << true;
        // The name localhost counts as own only when the listen address is a loopback one: refused
        // here, accepted for ::1 below.
        QTest::newRow("IPv4, not loopback") << "192.168.1.10" << QByteArray("localhost:8080") << QByteArray() << false;
        QTest::newRow("IPv6") << "fd00::10" << QByteArray("[fd00::10]:8080") << QByteArray() << true;
        // The listen address and the Origin are in capitals and the Host is not: all three must
        // still be seen as the same address.
        QTest::newRow("IPv6, its page") << "FD00::10" << QByteArray("[fd00::10]:8080")
                                        << QByteArray("http://[FD00::10]:8080") << true;
        // Without brackets the port cannot be told from a last group of the address, so this form
        // is refused.
        QTest::newRow("IPv6 unbracketed") << "fd00::10" << QByteArray("fd00::10:8080") << QByteArray() << false;
        QTest::newRow("IPv6 loopback") << "::1" << QByteArray("[::1]:8080") << QByteArray() << true;
        QTest::newRow("IPv6 loopback, localhost") << "::1" << QByteArray("localhost:8080") << QByteArray() << true;
        QTest::newRow("other address") << "192.168.1.10" << QByteArray("192.168.1.11:8080") << QByteArray() << false;
    }
    void ownAddressIsTheListenAddress()
    {
        QFETCH(QString, listen);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, origin);
        QFETCH(bool, own);
        const localservice::OwnAddress address = localservice::OwnAddress::of(QHostAddress(listen), 8080);
        // Both checks must pass. The rows expecting false have an empty origin, which counts as
        // none, so there it is the Host that is refused.
        QCOMPARE(address.isOwnHost(host) && address.isOwnOriginOrNone(origin), own);
    }

    void roomHubRefusesForeignPages()
    {
        RawClient client(port());
        // Browsers let any page open a WebSocket to any host, so the Origin check is what keeps
        // foreign pages out. Host and upgrade fields are in order here, which leaves Origin as the
        // reason for the 403.
        client.send("GET /rtc HTTP/1.1\r\nHost: " + ownHost()
                    + "\r\nOrigin: http://attacker.example\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QCOMPARE(client.status(), 403);
    }

    void oversizedMalformedAndSlowRequests_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("sent");  // what follows the head before the answer is due
        QTest::addColumn<qint64>("waitMs");    // how long the client then stays silent
        // 0 stands for no answer yet, with the connection still open.
        QTest::addColumn<int>("status");
        // Ends after the Host field without the closing blank line, so that each row can add
        // fields and end the head itself.
        const QByteArray post = "POST /api/auth/reset-code/send HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n";
        // Answered from the declared length alone: not a byte of the body was sent.
        QTest::newRow("body over the limit") << post + "Content-Length: 1048577\r\n\r\n" << QByteArray() << qint64(0) << 413;
        // 419430400 is 400 * 1024 * 1024. The request carries no credentials and still gets 413,
        // not the 401 of a smaller large upload: past the upper limit, signing in would not help.
        QTest::newRow("upload of 400 MiB")
            << QByteArray("POST /v0/b/demo/o?name=a HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\nContent-Length: 419430400\r\n\r\n")
            << QByteArray() << qint64(0) << 413;
        QTest::newRow("length not declared") << post + "Transfer-Encoding: chunked\r\n\r\n" << QByteArray("5\r\n") << qint64(0)
                                             << 411;
        // Two lengths that disagree leave the end of the body open to interpretation, so the
        // request is refused rather than one of them chosen.
        QTest::newRow("two lengths") << post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n" << QByteArray("{}")
                                     << qint64(0) << 400;
        QTest::newRow("head too large") << post + "X-Pad: " + QByteArray(20'000, 'x') + "\r\n\r\n" << QByteArray()
                                        << qint64(0) << 431;
        QTest::newRow("malformed request line") << QByteArray("GET\r\nHost: 127.0.0.1:%PORT%\r\n\r\n") << QByteArray()
                                                << qint64(0) << 400;
        // Only the declared bytes are read: the rest is never taken for the body.
        QTest::newRow("more than declared") << post + "Content-Length: 2\r\n\r\n" << "{}" + QByteArray(20'000, 'x')
                                            << qint64(0) << 400;
        // The head breaks off inside a field name. One millisecond past ten seconds it is given
        // up, while the next row, at nine seconds, must still be waiting.
        QTest::newRow("head sent slowly") << QByteArray("POST /api/auth/reset-code/send HTTP/1.1\r\nHo") << QByteArray()
                                          << qint64(10'001) << 408;
        QTest::newRow("head in time") << QByteArray("POST /api/auth/reset-code/send HTTP/1.1\r\nHo") << QByteArray()
                                      << qint64(9'000) << 0;
        // Nine of the hundred declared bytes arrive, so the head is complete and the time allowed
        // for the body is what runs out.
        QTest::newRow("body sent slowly") << post + "Content-Length: 100\r\n\r\n" << QByteArray("{\"email\":")
                                          << qint64(60'001) << 408;
    }
    void oversizedMalformedAndSlowRequests()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, sent);
        QFETCH(qint64, waitMs);
        QFETCH(int, status);
        RawClient client(port());
        client.send(withPort(head) + sent);
        if (waitMs > 0) {
            // Let the service see what was sent before time moves on.
            QTest::qWait(50);
            // Moves only the manual clock; the next sweep, at most some 10 ms of real time away,
            // finds the request overdue.
            clock->advance(waitMs);
        }
        if (status == 0) {
            QTest::qWait(100);  // several sweeps
            QVERIFY(!client.answered());
            QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
            return;
        }
        QCOMPARE(client.status(), status);
        QVERIFY(!fixture->outbox().contains(ana.toUtf8()));
    }

    void connectionsPerClientAreCapped()
    {
        // Read from the defaults, which quickSweeps() leaves as they are, so the test follows a
        // change of the limit.
        const int cap = localservice::HttpServer::Limits().connectionsPerClient;
        std::vector<std::unique_ptr<RawClient>> halfSent;
        for (int i = 0; i < cap; ++i) {
            halfSent.push_back(std::make_unique<RawClient>(port()));
            // A head without its closing blank line keeps the connection waiting and its place
            // taken.
            halfSent.back()->send("POST /api/auth/reset-code/send HTTP/1.1\r\n");
        }
        RawClient refused(port());
        // This client sent nothing: the 429 comes from the connection alone, before any request.
        QCOMPARE(refused.status(), 429);

        // Once the half-sent requests time out, the client is served again.
        QTest::qWait(50);
        clock->advance(localservice::HttpServer::Limits().headTimeoutMs + 1);
        for (const auto& client : halfSent)
            QCOMPARE(client->status(), 408);
        // The 408 can arrive before the connection has ended, and the request below needs a free
        // place.
        QTRY_VERIFY(std::all_of(halfSent.begin(), halfSent.end(), [](const auto& client) {
            return client->socket.state() == QAbstractSocket::UnconnectedState;
        }));
        QCOMPARE(fixture->post(QStringLiteral("/api/auth/reset-code/send"), {{QStringLiteral("email"), ana}}).status, 200);
    }

    // A body past the usual limit is read only for a signed-in account: the answer comes
    // from the head, before a byte of the body is sent.
    void largeUploadsNeedASignedInAccountFirst_data()
    {
        QTest::addColumn<QByteArray>("authorization");  // "(ana)": the signed-in account's
        QTest::addColumn<int>("status");
        QTest::newRow("no credentials") << QByteArray() << 401;
        QTest::newRow("a forged token") << QByteArray("Firebase eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOiJ4In0.c2ln") << 401;
        QTest::newRow("a signed-in account") << QByteArray("(ana)") << 200;
    }
    void largeUploadsNeedASignedInAccountFirst()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        // The token is made in init(), after the data function ran, so the row carries a mark that
        // is replaced here.
        if (authorization == "(ana)")
            authorization = "Firebase " + anaToken.toLatin1();
        // 2097152 bytes: above the usual limit of 1048576, below the upload limit, so the
        // credentials decide.
        const qint64 length = 2 * 1024 * 1024;
        RawClient client(port());
        client.send(uploadHead(length, authorization));
        if (status != 200) {
            QCOMPARE(client.status(), status);
            return;
        }
        client.send(QByteArray(length, 'u'));
        QCOMPARE(client.status(), 200);
    }

    // Loopback alone has millions of addresses: connections are counted for all of them
    // together too, and so are the bodies they hold.
    void connectionsAndBodiesAreCappedInAll()
    {
        // Needs a service of its own, since limits are given at construction. With three
        // connections and 1048576 body bytes the caps are reached by a handful of clients.
        localservice::HttpServer::Limits limits = quickSweeps();
        limits.connections = 3;
        limits.bufferedBodyBytes = 1024 * 1024;
        restart(limits);
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 2; i <= 4; ++i)
            held.push_back(std::make_unique<RawClient>(port(), QHostAddress(QStringLiteral("127.0.0.%1").arg(i))));
        // Only one byte of the body is sent, but the declared 700000 count as held. The second
        // upload would make 1400000, over the cap of 1048576; the later one of 100000 makes 800000
        // and fits.
        held[0]->send(withPort("POST /api/auth/reset-code/send HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n"
                               "Content-Length: 700000\r\n\r\n{"));
        RawClient refused(port(), QHostAddress(QStringLiteral("127.0.0.5")));
        QCOMPARE(refused.status(), 503);

        // A second large body would take the bodies held past their cap.
        held[1]->send(uploadHead(700'000, "Firebase " + anaToken.toLatin1()));
        QCOMPARE(held[1]->status(), 503);

        // Its client gone, the place is free again, and a body that fits is read.
        held[1]->socket.abort();
        const auto smallUpload = [&] {
            RawClient next(port(), QHostAddress(QStringLiteral("127.0.0.6")));
            next.send(uploadHead(100'000, "Firebase " + anaToken.toLatin1()) + QByteArray(100'000, 'u'));
            return next.status();
        };
        // The service notices the aborted connection only after a while, so the upload is tried
        // anew, each time on a new connection, until it gets through.
        QTRY_COMPARE(smallUpload(), 200);
    }

    // With no descriptor left, the service stops accepting for a while instead of trying
    // again and again, and serves the waiting connection once descriptors are free.
    void runningOutOfDescriptorsPausesAccepting()
    {
        localservice::HttpServer::Limits limits = quickSweeps();
        // Short enough that the waiting connection is accepted soon after descriptors are free,
        // long enough that the 500 ms below cover only a few attempts.
        limits.acceptPause = std::chrono::milliseconds(100);
        restart(limits);
        rlimit original{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &original), 0);
        int highest = 0;
        for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
            highest = std::max(highest, entry.toInt());
        // Every free number below the limit taken but one, which the client takes: the
        // service's accept then finds none.
        rlimit scarce = original;
        // The limit is one above the highest number allowed. With 20 the highest in use it becomes
        // 22, so 21 is still free and at least one filler opens. Only the soft limit is lowered,
        // so the process may raise it again.
        scarce.rlim_cur = rlim_t(highest) + 2;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &scarce), 0);
        std::vector<int> fillers;
        // open() takes the lowest free number, so gaps below the highest are filled too, until it
        // fails.
        for (int descriptor = open("/dev/null", O_RDONLY); descriptor >= 0; descriptor = open("/dev/null", O_RDONLY))
            fillers.push_back(descriptor);
        QVERIFY(!fillers.empty());
        close(fillers.back());
        fillers.pop_back();
        auto waiting = std::make_unique<RawClient>(port());
        waiting->send(withPort("POST /api/auth/reset-code/send HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n"
                               "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"));

        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer elapsed;
        elapsed.start();
        QTest::qWait(500);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // User and system time of the whole process in milliseconds, which includes the service,
        // as it runs in this process.
        const auto cpuMs = [](const rusage& usage) {
            return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
                   + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
        };
        const qint64 busyMs = cpuMs(after) - cpuMs(before);
        QVERIFY(!waiting->answered());

        // Descriptors are released here; the service has to find them by itself when its pause
        // ends.
        for (const int descriptor : fillers)
            close(descriptor);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &original), 0);
        // Any status will do, as the point is that the connection was served; status() gives -1 if
        // no answer came.
        QVERIFY(waiting->status() > 0);  // answered, once accepted
        // Waiting spent a small part of the time it took, where retrying would spend all.
        QVERIFY2(busyMs * 2 < elapsed.elapsed(), qPrintable(QStringLiteral("%1 ms of %2").arg(busyMs).arg(elapsed.elapsed())));
    }

    void storedFilesNeedTheirTokenOrAChatMember_data()
    {
        QTest::addColumn<QString>("object");    // the object path asked for
        QTest::addColumn<QString>("tokenFor");  // the object path the token was made for; "-": none
        QTest::addColumn<QString>("bearer");    // "member", "outsider", "forged" or none
        QTest::addColumn<int>("status");
        // The space and the parentheses in the name check that it survives percent-encoding in the
        // address.
        const QString file = QStringLiteral("chat_attachments/c1/u1/17-notes (1).pdf");
        const QString other = QStringLiteral("chat_attachments/c2/u1/18-other.pdf");
        QTest::newRow("its download token") << file << file << QString() << 200;
        // Refusals are 404, not 401 or 403, so the answer does not tell whether the file exists.
        QTest::newRow("nothing") << file << "-" << QString() << 404;
        // A token opens the one object path it was made for, not the store as a whole.
        QTest::newRow("another file's token") << file << other << QString() << 404;
        QTest::newRow("a chat member") << file << "-" << "member" << 200;
        QTest::newRow("not a member") << file << "-" << "outsider" << 404;
        QTest::newRow("forged identity") << file << "-" << "forged" << 404;
        QTest::newRow("a member of another chat") << other << "-" << "member" << 404;
        // A valid token cannot lead out of the file store.
        for (const QString& escape : {QStringLiteral("../identity/accounts.json"), QStringLiteral("chat_attachments/../../x"),
                                      QStringLiteral("/etc/passwd"), QStringLiteral("chat_attachments/c1/..")})
            QTest::newRow(qPrintable(QStringLiteral("traversal ") + escape)) << escape << escape << "member" << 404;
    }
    void storedFilesNeedTheirTokenOrAChatMember()
    {
        QFETCH(QString, object);
        QFETCH(QString, tokenFor);
        QFETCH(QString, bearer);
        QFETCH(int, status);
        const QString anaUid = fixture->identity().accountByEmail(ana)->uid;
        const QString outsiderToken = fixture->signIn(QStringLiteral("eve@example.com"));
        const cloud::UserPtr member = awaitTask(fixture->identity().signInWithEmailAndPassword(ana, QStringLiteral("secret1")));
        cloud::Documents& documents = *fixture->app->embeddedDocuments();
        // ana belongs to c1 and nobody to c2, so the same identity is let in to one file and
        // refused the other.
        awaitTask(documents.collection(QStringLiteral("group_chats")).doc(QStringLiteral("c1")).set(
            {{QStringLiteral("memberUids"), cloud::ValueList{anaUid}}}));
        awaitTask(documents.collection(QStringLiteral("group_chats")).doc(QStringLiteral("c2")).set(
            {{QStringLiteral("memberUids"), cloud::ValueList{}}}));
        // Both files are really stored; otherwise a 404 could simply mean that there was nothing
        // to fetch.
        for (const QString& stored : {QStringLiteral("chat_attachments/c1/u1/17-notes (1).pdf"),
                                      QStringLiteral("chat_attachments/c2/u1/18-other.pdf")}) {
            QTemporaryFile local;
            QVERIFY(local.open());
            local.write("%PDF-1.4 demo");
            // putFile() is given the file's name, so the bytes have to be out of this object's
            // buffer first.
            local.flush();
            awaitTask(fixture->app->embeddedFiles()->putFile(stored, local.fileName(), QStringLiteral("application/pdf")));
        }

        // Slashes are encoded too: "../identity/accounts.json" becomes
        // "..%2Fidentity%2Faccounts.json", a single segment that is not folded away as a parent
        // step before the service sees it.
        QString address = QStringLiteral("/files/") + QString::fromLatin1(QUrl::toPercentEncoding(object));
        if (tokenFor != QStringLiteral("-")) {
            // Built on the service's own data folder, which makes its tokens valid there. The
            // traversal rows get a token for the very path they ask for as well as a member's
            // identity, so neither is missing when they are refused.
            const localservice::DownloadTokens tokens(fixture->folder.path());
            address += QStringLiteral("?token=") + QString::fromLatin1(QUrl::toPercentEncoding(tokens.tokenFor(tokenFor)));
        }
        QString identityToken;
        if (bearer == QStringLiteral("member"))
            identityToken = awaitTask(member->getIdToken());
        else if (bearer == QStringLiteral("outsider"))
            identityToken = outsiderToken;
        else if (bearer == QStringLiteral("forged"))
            identityToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJ1aWQiOiJ4In0.c2ln");
        const Answer answer = fixture->send("GET", address, {}, identityToken);
        QCOMPARE(answer.status, status);
        if (status == 200)
            QCOMPARE(answer.body, QByteArray("%PDF-1.4 demo"));
    }

    void appDownloadAddressesCarryTheirToken()
    {
        QTemporaryFile local;
        QVERIFY(local.open());
        local.write("picture");
        local.flush();
        // No document exists for chat c9, so membership cannot be what opens this file.
        const QString objectPath = QStringLiteral("chat_attachments/c9/u1/1-a.png");
        awaitTask(fixture->app->embeddedFiles()->putFile(objectPath, local.fileName(), QStringLiteral("image/png")));
        const QUrl url = awaitTask(fixture->app->embeddedFiles()->downloadUrl(objectPath));
        QVERIFY(url.query().startsWith(QStringLiteral("token=")));
        const Answer answer = fixture->send("GET", url.toString(QUrl::FullyEncoded));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("picture"));
        // The same address without its query must fail, which shows that the token alone opened
        // the file above.
        QUrl bare = url;
        bare.setQuery(QString());
        QCOMPARE(fixture->send("GET", bare.toString(QUrl::FullyEncoded)).status, 404);
    }
};

// Runs without a display. The .moc include below is needed because the class with Q_OBJECT is
// defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestRequestGuards)
#include "tst_request_guards.moc"
