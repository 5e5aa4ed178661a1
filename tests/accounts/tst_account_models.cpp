#include "app/auth/app_user.h"
#include "app/auth/auth_controller.h"
#include "app/auth/auth_repository.h"
#include "app/auth/google_desktop_sign_in.h"
#include "app/auth/registration_agreement.h"

#include <QtTest>

using cloud::Value;
using cloud::ValueMap;

Q_DECLARE_METATYPE(std::optional<ValueMap>)
Q_DECLARE_METATYPE(cloud::Value)

namespace {

QStringList describe(const QList<AgreementBlock>& blocks)
{
    QStringList out;
    for (const AgreementBlock& block : blocks)
        out << block.kind + u':' + block.text;
    return out;
}

}  // namespace

class TestAccountModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void profileReading_data()
    {
        QTest::addColumn<std::optional<ValueMap>>("data");
        QTest::addColumn<QStringList>("expected");  // email, displayName, photoURL, role

        QTest::newRow("missing document") << std::optional<ValueMap>() << QStringList{"", "", "", "student"};
        QTest::newRow("stored name trimmed")
            << std::optional(ValueMap{{"email", "a@x.ge"}, {"displayName", "  Ana B  "}, {"photoURL", "https://p"},
                                      {"role", "tutor"}})
            << QStringList{"a@x.ge", "Ana B", "https://p", "tutor"};
        QTest::newRow("first name alone, no trailing blank")
            << std::optional(ValueMap{{"displayName", ""}, {"firstName", "Ana"}, {"lastName", ""}})
            << QStringList{"", "Ana", "", "student"};
        QTest::newRow("blank names fall back to the e-mail")
            << std::optional(ValueMap{{"email", "a@x.ge"}, {"displayName", "   "}, {"firstName", " "}})
            << QStringList{"a@x.ge", "a@x.ge", "", "student"};
        QTest::newRow("stored nulls count as missing")
            << std::optional(ValueMap{{"email", nullptr}, {"role", nullptr}, {"emailVerified", nullptr}})
            << QStringList{"", "", "", "student"};
        QTest::newRow("keys not read are not checked")
            << std::optional(ValueMap{{"role", "admin"}, {"createdAt", 5}, {"emailVerified", true}})
            << QStringList{"", "", "", "admin"};
    }

    void profileReading()
    {
        QFETCH(std::optional<ValueMap>, data);
        QFETCH(QStringList, expected);
        const AppUser user = AppUser::fromDoc(QStringLiteral("u1"), data);
        QCOMPARE(user.uid, QStringLiteral("u1"));
        QCOMPARE((QStringList{user.email, user.displayName, user.photoURL, user.role}), expected);
    }

    void damagedProfileIsRejected_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Value>("value");
        QTest::newRow("email") << "email" << Value(3);
        QTest::newRow("displayName") << "displayName" << Value(true);
        QTest::newRow("firstName (with a stored name)") << "firstName" << Value(cloud::ValueList{Value("A")});
        QTest::newRow("lastName") << "lastName" << Value(1.5);
        QTest::newRow("photoURL") << "photoURL" << Value(ValueMap{});
        QTest::newRow("role") << "role" << Value(1);
        QTest::newRow("emailVerified as text") << "emailVerified" << Value("yes");
    }

    void damagedProfileIsRejected()
    {
        QFETCH(QString, key);
        QFETCH(Value, value);
        ValueMap data{{"displayName", "Ana"}, {"email", "a@x.ge"}};
        data.insert(key, value);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, AppUser::fromDoc(QStringLiteral("u1"), data));
    }

    void derivedNames_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("firstWord");
        QTest::newRow("three words, messy blanks") << "  ana \t maria   beridze " << "a@x.ge" << "AB"
                                                   << "ana \t maria   beridze" << "ana";
        QTest::newRow("one word") << "nino" << "a@x.ge" << "N" << "nino" << "nino";
        QTest::newRow("two words") << "Ana Beridze" << "" << "AB" << "Ana Beridze" << "Ana";
        // Upper-casing Georgian gives the Mtavruli capitals.
        QTest::newRow("Georgian") << "ნინო ბერიძე" << "" << "\u1C9C\u1C91" << "ნინო ბერიძე" << "ნინო";
        QTest::newRow("empty name uses the e-mail") << "" << "zura@x.ge" << "Z" << "" << "";
        QTest::newRow("blank name, no e-mail") << "   " << "" << "?" << "" << "";
        QTest::newRow("letter outside the BMP stays whole") << "\U0001D49C li" << "" << "\U0001D49CL"
                                                            << "\U0001D49C li" << "\U0001D49C";
    }

    void derivedNames()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, email);
        const AppUser user{QStringLiteral("u1"), email, displayName, {}, QStringLiteral("student")};
        QTEST(user.initials(), "initials");
        QTEST(user.fullName(), "fullName");
        QTEST(user.firstWord(), "firstWord");
    }

    void agreementFallsBackFieldByField()
    {
        const RegistrationAgreement onlyTitle =
            RegistrationAgreement::fromDoc(QStringLiteral("tutor"), ValueMap{{"title", "  Our terms  "},
                                                                             {"bodyHtml", "   "},
                                                                             {"titleKa", 7}});
        const RegistrationAgreement builtIn = RegistrationAgreement::builtIn(QStringLiteral("tutor"));
        QCOMPARE(onlyTitle.title(), QStringLiteral("Our terms"));
        QCOMPARE(onlyTitle.bodyHtml(), builtIn.bodyHtml());
        QCOMPARE(onlyTitle.titleKa(), QStringLiteral("რეპეტიტორის წესები და პირობები"));
        QCOMPARE(onlyTitle.bodyHtmlKa(), builtIn.bodyHtmlKa());

        const RegistrationAgreement admin = RegistrationAgreement::fromDoc(QStringLiteral("admin"), std::nullopt);
        QCOMPARE(admin.role(), QStringLiteral("admin"));
        QCOMPARE(admin.title(), QStringLiteral("Student Terms & Conditions"));
        QCOMPARE(admin.titleKa(), QStringLiteral("სტუდენტის წესები და პირობები"));
        QCOMPARE(admin.bodyHtml(), RegistrationAgreement::builtIn(QStringLiteral("student")).bodyHtml());
    }

    void agreementLanguageChoice_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("georgian");
        QTest::newRow("ka") << "ka" << true;
        QTest::newRow("en") << "en" << false;
        QTest::newRow("other") << "de" << false;
        QTest::newRow("empty") << "" << false;
    }

    void agreementLanguageChoice()
    {
        QFETCH(QString, code);
        QFETCH(bool, georgian);
        const RegistrationAgreement terms = RegistrationAgreement::builtIn(QStringLiteral("student"));
        QCOMPARE(terms.title(code), georgian ? terms.titleKa() : terms.title());
        QCOMPARE(terms.bodyHtml(code), georgian ? terms.bodyHtmlKa() : terms.bodyHtml());
    }

    void builtInBodiesHaveTheAgreedShape()
    {
        for (const QString role : {QStringLiteral("student"), QStringLiteral("tutor")}) {
            const RegistrationAgreement terms = RegistrationAgreement::builtIn(role);
            for (const QString& body : {terms.bodyHtml(), terms.bodyHtmlKa()}) {
                QStringList kinds;
                for (const AgreementBlock& block : agreementBlocks(body))
                    kinds << block.kind;
                QCOMPARE(kinds, (QStringList{"para", "bullet", "bullet", "bullet", "bullet", "para"}));
            }
        }
    }

    void agreementBlockConversion_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("heading with attributes")
            << "<H2 class=\"t\" id=x>Rules</h2><p>Read them.</p>" << QStringList{"heading:Rules", "para:Read them."};
        QTest::newRow("empty list item gives nothing")
            << "<ul><li>One</li><li>  </li><li class=a>Two</LI></ul>" << QStringList{"bullet:One", "bullet:Two"};
        QTest::newRow("text outside tags")
            << "Intro<p>Body</p>Outro" << QStringList{"para:Intro", "para:Body", "para:Outro"};
        QTest::newRow("line breaks and rules") << "a<br>b<br/>c<BR />d<hr>e"
                                               << QStringList{"para:a", "para:b", "para:c", "para:d", "para:e"};
        QTest::newRow("other tags removed")
            << "<p>Pay <b>on</b> <a href='x'>time</a><span></span></p><link rel=x>"
            << QStringList{"para:Pay on time"};
        QTest::newRow("entities in order")
            << "<p>&amp;lt;b&amp;gt; &quot;q&quot; &#39;s&#39; A&NBSP;B</p>"
            << QStringList{"para:<b> \"q\" 's' A B"};
    }

    void agreementBlockConversion()
    {
        QFETCH(QString, html);
        QTEST(describe(agreementBlocks(html)), "blocks");
    }

    void osLabel_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("label");
        QTest::newRow("first number, dotted or not") << "\"Windows 11 Pro\" 10.0.22631 (Build 22631)" << "Windows 11";
        QTest::newRow("first number wins") << "10.0.22631" << "Windows 10.0.22631";
        QTest::newRow("no digits") << "unknown" << "Windows";
        QTest::newRow("empty") << "" << "Windows";
    }

    void osLabel()
    {
        QFETCH(QString, version);
        QTEST(_osLabel(QStringLiteral("Windows"), version), "label");
    }

    void osLabelNamesThisSystem()
    {
#if defined(Q_OS_LINUX)
        QVERIFY2(_osLabel().startsWith(QStringLiteral("Linux ")), qPrintable(_osLabel()));
#endif
        QVERIFY(!_osLabel().isEmpty());
    }

    void pkceChallengeOfTheKnownExample()
    {
        // RFC 7636, appendix B.
        QCOMPARE(_s256Challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        QCOMPARE(_s256Challenge(_randomUrlSafe(64)).size(), 43);
    }

    void randomTextsUseOnlyTheUrlSafeCharacters()
    {
        static const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9._~-]*$"));
        const QString verifier = _randomUrlSafe(64);
        QCOMPARE(verifier.size(), 64);
        QCOMPARE(_randomUrlSafe(24).size(), 24);
        QVERIFY(urlSafe.match(verifier).hasMatch());
        QVERIFY(verifier != _randomUrlSafe(64));
        // Every one of the 66 characters turns up over enough draws.
        QSet<QChar> seen;
        for (const QChar c : _randomUrlSafe(66 * 200))
            seen.insert(c);
        QCOMPARE(seen.size(), 66);
    }

    void registrationRoleIsStudentOrTutor()
    {
        AuthController auth(nullptr);
        QSignalSpy changes(&auth, &AuthController::changed);
        QCOMPARE(auth.registrationRole(), QStringLiteral("student"));
        auth.setRegistrationRole(QStringLiteral("tutor"));
        QCOMPARE(auth.registrationRole(), QStringLiteral("tutor"));
        auth.setRegistrationRole(QStringLiteral("admin"));
        QCOMPARE(auth.registrationRole(), QStringLiteral("student"));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(toString(auth.status()), QStringLiteral("AuthStatus.unknown"));
        QCOMPARE(toString(LoginOutcome::needsVerify), QStringLiteral("LoginOutcome.needsVerify"));
    }
};

QTEST_GUILESS_MAIN(TestAccountModels)
#include "tst_account_models.moc"
