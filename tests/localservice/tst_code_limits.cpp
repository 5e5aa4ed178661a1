// One-time codes under attack: a guesser who keeps asking for fresh codes, a sender
// flooding an address, and a prober telling registered addresses from unknown ones.
#include "localservice/code_limits.h"
#include "localservice/one_time_codes.h"
#include "platform/system/clock.h"
#include "tests/localservice/service_fixture.h"

#include <QtTest>

using Answer = ServiceFixture::Answer;
using localservice::CodeLimits;

namespace {
const QString ana = QStringLiteral("ana@example.com");
const QString tooMany = QStringLiteral("Too many attempts. Please wait a moment and try again.");
}  // namespace

class TestCodeLimits : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<platform::ManualClock> clock;
    std::unique_ptr<ServiceFixture> fixture;

    // Both kinds of code share every limit: "reset" (public, by address) and "verify"
    // (signed in, the account's own address).
    // Identity tokens last an hour; these tests outlast them.
    QString anaToken()
    {
        const cloud::UserPtr user =
            awaitTask(fixture->identity().signInWithEmailAndPassword(ana, QStringLiteral("secret1")));
        return awaitTask(user->getIdToken());
    }
    Answer sendFor(const QString& purpose, const QString& email = ana)
    {
        if (purpose == QStringLiteral("verify"))
            return fixture->post(QStringLiteral("/api/auth/send-code"), {}, anaToken());
        return fixture->post(QStringLiteral("/api/auth/reset-code/send"), {{QStringLiteral("email"), email}});
    }
    Answer tryCode(const QString& purpose, const QString& code, const QString& email = ana)
    {
        if (purpose == QStringLiteral("verify"))
            return fixture->post(QStringLiteral("/api/auth/verify-code"), {{QStringLiteral("code"), code}}, anaToken());
        return fixture->post(QStringLiteral("/api/auth/reset-code/verify"),
                             {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}});
    }
    static QString guess(int n) { return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); }
    void waitOutSendGap() { clock->advance(CodeLimits::resetSendGapMs); }

    static void addPurposes()
    {
        QTest::addColumn<QString>("purpose");
        QTest::newRow("password reset") << QStringLiteral("reset");
        QTest::newRow("e-mail verification") << QStringLiteral("verify");
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<platform::ManualClock>(QDateTime(QDate(2024, 5, 6), QTime(10, 0)));
        platform::setClock(clock.get());
        fixture = std::make_unique<ServiceFixture>();
        fixture->signIn(ana);
    }
    void cleanup()
    {
        fixture.reset();
        platform::setClock(nullptr);
    }

    void freshCodesDoNotRefillTheGuessBudget_data() { addPurposes(); }
    void freshCodesDoNotRefillTheGuessBudget()
    {
        QFETCH(QString, purpose);
        // The attacker's loop: ask for a code (as often as allowed), guess five, repeat.
        int judged = 0;
        int next = 0;
        for (int cycle = 0; cycle < 40; ++cycle) {
            sendFor(purpose);
            const QString live = fixture->lastCodeFor(ana);
            for (int attempt = 0; attempt < localservice::OneTimeCodes::maxAttempts; ++attempt) {
                if (guess(next) == live)
                    ++next;  // this test is about how many guesses get judged, not about luck
                const Answer answer = tryCode(purpose, guess(next++));
                if (answer.status == 400)
                    ++judged;
                else
                    QCOMPARE(answer.status, 429);
            }
            waitOutSendGap();
        }
        // Forty cycles took 80 minutes: one window's budget, then the second window's,
        // 20 of the 10,000 codes.
        QCOMPARE(judged, 2 * CodeLimits::failuresPerAddress);

        // Once the window has passed the owner resets as usual.
        clock->advance(CodeLimits::windowMs);
        QCOMPARE(sendFor(purpose).status, 200);
        const Answer owner = tryCode(purpose, fixture->lastCodeFor(ana));
        QCOMPARE(owner.status, 200);
    }

    void lockedOutGuessesAnswerTooMany_data() { addPurposes(); }
    void lockedOutGuessesAnswerTooMany()
    {
        QFETCH(QString, purpose);
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(sendFor(purpose).status, 200);
            const QString live = fixture->lastCodeFor(ana);
            for (int n = 0, tried = 0; tried < 5; ++n) {
                if (guess(n) != live) {
                    QCOMPARE(tryCode(purpose, guess(n)).status, 400);
                    ++tried;
                }
            }
            waitOutSendGap();
        }
        QCOMPARE(sendFor(purpose).status, 200);
        const Answer locked = tryCode(purpose, fixture->lastCodeFor(ana));
        QCOMPARE(locked.status, 429);
        QCOMPARE(locked.error(), tooMany);
    }

    void sendsAreLimited_data() { addPurposes(); }
    void sendsAreLimited()
    {
        QFETCH(QString, purpose);
        QCOMPARE(sendFor(purpose).status, 200);
        // A reset code waits out the sign-in sheet's countdown; signing in again sends a
        // verification code at once.
        const Answer soon = sendFor(purpose);
        if (purpose == QStringLiteral("reset")) {
            QCOMPARE(soon.status, 429);
            QCOMPARE(soon.error(), tooMany);
            waitOutSendGap();
            QCOMPARE(sendFor(purpose).status, 200);
        } else {
            QCOMPARE(soon.status, 200);
        }
        for (int sent = 2; sent < CodeLimits::sendsPerAddress; ++sent) {
            waitOutSendGap();
            QCOMPARE(sendFor(purpose).status, 200);
        }
        waitOutSendGap();
        const Answer over = sendFor(purpose);
        QCOMPARE(over.status, 429);
        QCOMPARE(over.error(), tooMany);
        // The window slides: the first send leaves it an hour after it was made.
        clock->advance(CodeLimits::windowMs - 4 * CodeLimits::resetSendGapMs);
        QCOMPARE(sendFor(purpose).status, 200);
    }

    void sendsAreLimitedPerClient()
    {
        for (int n = 0; n < CodeLimits::sendsPerClient; ++n)
            QCOMPARE(sendFor(QStringLiteral("reset"), QStringLiteral("a%1@example.com").arg(n)).status, 200);
        QCOMPARE(sendFor(QStringLiteral("reset"), QStringLiteral("another@example.com")).status, 429);
    }

    void usedAndSupersededCodesNeverVerify()
    {
        sendFor(QStringLiteral("reset"));
        const QString first = fixture->lastCodeFor(ana);
        waitOutSendGap();
        sendFor(QStringLiteral("reset"));
        const QString second = fixture->lastCodeFor(ana);
        if (first != second)
            QCOMPARE(tryCode(QStringLiteral("reset"), first).status, 400);
        QCOMPARE(tryCode(QStringLiteral("reset"), second).status, 200);
        QCOMPARE(tryCode(QStringLiteral("reset"), second).status, 400);
    }

    void unknownAddressesAnswerLikeKnownOnes()
    {
        const QString unknown = QStringLiteral("nobody@example.com");
        auto answers = [&](const QString& email) {
            QList<QPair<int, QString>> seen;
            auto note = [&](const Answer& answer) { seen.append({answer.status, answer.error()}); };
            note(tryCode(QStringLiteral("reset"), QStringLiteral("1234"), email));  // before any code
            note(sendFor(QStringLiteral("reset"), email));
            note(sendFor(QStringLiteral("reset"), email));  // too soon
            // Codes are four digits, so five miss the registered address's code and the
            // unknown one's, which the test cannot read, alike.
            note(tryCode(QStringLiteral("reset"), QStringLiteral("00000"), email));
            return seen;
        };
        const auto known = answers(ana);
        const auto other = answers(unknown);
        QCOMPARE(other, known);
        QCOMPARE(known.at(3).second, QStringLiteral("The code is incorrect."));
    }
};

QTEST_GUILESS_MAIN(TestCodeLimits)
#include "tst_code_limits.moc"
