#include "platform/i18n/start_language.h"
#include "platform/i18n/translator.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray english = R"({
  "auth": {"login": {"title": "Sign in"}},
  "greeting": "Hello, {name}!",
  "agree": "I accept the {terms} of {site}",
  "pageOf": "{} of {}",
  "braces": "{{name}} {1} { name} {name",
  "dotted.name": "never reached",
  "lessons": {"one": "{n} lesson", "other": "{n} lessons"},
  "seats": {"one": "{} seat", "other": "{} seats"},
  "onlyOther": {"other": "{n} items"}
})";

const QByteArray georgian = R"({
  "auth": {"login": {"title": "შესვლა"}},
  "onlyInGeorgian": "მხოლოდ"
})";

}  // namespace

class TranslatorTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString folder;
    QString choiceFile;

    void writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

private Q_SLOTS:
    void init()
    {
        folder = dir.filePath(QStringLiteral("translations"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        writeFile(QStringLiteral("en.json"), english);
        writeFile(QStringLiteral("ka.json"), georgian);
        choiceFile = dir.filePath(QStringLiteral("choice.ini"));
        QFile::remove(choiceFile);
    }

    void startLanguage_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("saved ka beats German system") << "ka" << "de_DE" << "ka";
        QTest::newRow("saved ka beats English system") << "ka" << "en_US" << "ka";
        QTest::newRow("saved en beats Georgian system") << "en" << "ka_GE" << "en";
        QTest::newRow("unsupported saved choice falls back, not to system") << "de" << "ka_GE" << "en";
        QTest::newRow("Georgian system") << "" << "ka_GE" << "ka";
        QTest::newRow("German system") << "" << "de_DE" << "en";
        QTest::newRow("US English system") << "" << "en_US" << "en";
        QTest::newRow("C locale") << "" << "C" << "en";
    }

    void startLanguage()
    {
        QFETCH(QString, saved);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        QCOMPARE(i18n::startLanguage(saved, QLocale(system), {"en", "ka"}, "en"), expected);
    }

    void initReadsSavedChoiceAndLoadsThatFile()
    {
        QSettings(choiceFile, QSettings::IniFormat).setValue("language", "ka");
        i18n::Translator translator(choiceFile);
        translator.init(folder, QLocale("en_US"));
        QCOMPARE(translator.languageCode(), QStringLiteral("ka"));
        QCOMPARE(translator.locale().language(), QLocale::Georgian);
        QCOMPARE(translator.translate("auth.login.title"), QStringLiteral("შესვლა"));
    }

    void translate_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantMap>("named");
        QTest::addColumn<QStringList>("positional");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nested dotted key") << "auth.login.title" << QVariantMap{} << QStringList{} << "Sign in";
        QTest::newRow("named") << "greeting" << QVariantMap{{"name", "Ana"}} << QStringList{} << "Hello, Ana!";
        QTest::newRow("marker without argument stays")
            << "agree" << QVariantMap{{"site", "Mivora"}} << QStringList{} << "I accept the {terms} of Mivora";
        QTest::newRow("argument text is not read as a marker")
            << "greeting" << QVariantMap{{"name", "{site}"}, {"site", "x"}} << QStringList{} << "Hello, {site}!";
        QTest::newRow("only a whole marker is filled")
            << "braces" << QVariantMap{{"name", "Ana"}} << QStringList{} << "{Ana} {1} { name} {name";
        QTest::newRow("a name with a dot is not a key") << "dotted.name" << QVariantMap{} << QStringList{} << "dotted.name";
        QTest::newRow("positional in order") << "pageOf" << QVariantMap{} << QStringList{"2", "5"} << "2 of 5";
        QTest::newRow("too few positional") << "pageOf" << QVariantMap{} << QStringList{"2"} << "2 of {}";
        QTest::newRow("missing key shows key") << "auth.logout" << QVariantMap{} << QStringList{} << "auth.logout";
        QTest::newRow("key naming an object") << "auth.login" << QVariantMap{} << QStringList{} << "auth.login";
        QTest::newRow("key through a text") << "greeting.more" << QVariantMap{} << QStringList{} << "greeting.more";
        QTest::newRow("other language is not consulted")
            << "onlyInGeorgian" << QVariantMap{} << QStringList{} << "onlyInGeorgian";
    }

    void translate()
    {
        QFETCH(QString, key);
        QFETCH(QVariantMap, named);
        QFETCH(QStringList, positional);
        QFETCH(QString, expected);
        i18n::Translator translator(choiceFile);
        translator.init(folder, QLocale("en_US"));
        if (!named.isEmpty())
            QCOMPARE(translator.translate(key, named), expected);
        else if (!positional.isEmpty())
            QCOMPARE(translator.translate(key, positional), expected);
        else
            QCOMPARE(translator.translate(key), expected);
    }

    void plural_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one, named count") << "lessons" << qint64(1) << "1 lesson";
        QTest::newRow("zero is other") << "lessons" << qint64(0) << "0 lessons";
        QTest::newRow("many") << "lessons" << qint64(21) << "21 lessons";
        QTest::newRow("one, positional count") << "seats" << qint64(1) << "1 seat";
        QTest::newRow("other, positional count") << "seats" << qint64(3) << "3 seats";
        QTest::newRow("one missing uses other") << "onlyOther" << qint64(1) << "1 items";
        QTest::newRow("missing key shows key") << "nothing.here" << qint64(2) << "nothing.here";
    }

    void plural()
    {
        QFETCH(QString, key);
        QFETCH(qint64, n);
        QFETCH(QString, expected);
        i18n::Translator translator(choiceFile);
        translator.init(folder, QLocale("en_US"));
        QCOMPARE(translator.plural(key, n), expected);
    }

    void badFilesAreNamedAndChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("missing") << QByteArray() << "is missing";
        QTest::newRow("malformed") << QByteArray("{\"a\": ") << "is not valid JSON";
        QTest::newRow("not an object") << QByteArray("[\"a\"]") << "is not a JSON object";
    }

    void badFilesAreNamedAndChangeNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, complaint);
        i18n::Translator translator(choiceFile);
        translator.init(folder, QLocale("en_US"));
        if (content.isNull())
            QVERIFY(QFile::remove(QDir(folder).filePath("ka.json")));
        else
            writeFile(QStringLiteral("ka.json"), content);
        const QString path = QDir(folder).filePath("ka.json");

        try {
            i18n::Translator fresh(choiceFile);
            fresh.init(folder, QLocale("ka_GE"));
            QFAIL("init accepted a bad file");
        } catch (const i18n::TranslationError& error) {
            const QString message = QString::fromStdString(error.what());
            QVERIFY2(message.contains(path) && message.contains(complaint), qPrintable(message));
        }

        QSignalSpy changed(&translator, &i18n::Translator::languageChanged);
        QVERIFY_THROWS_EXCEPTION(i18n::TranslationError, translator.setLanguage("ka"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(translator.languageCode(), QStringLiteral("en"));
        QCOMPARE(translator.translate("auth.login.title"), QStringLiteral("Sign in"));
        QVERIFY(!QSettings(choiceFile, QSettings::IniFormat).contains("language"));
    }

    void setLanguageLoadsSavesAndEmits()
    {
        i18n::Translator translator(choiceFile);
        translator.init(folder, QLocale("en_US"));
        QSignalSpy changed(&translator, &i18n::Translator::languageChanged);

        translator.setLanguage("ka_GE");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(translator.languageCode(), QStringLiteral("ka"));
        QCOMPARE(translator.translate("auth.login.title"), QStringLiteral("შესვლა"));
        QCOMPARE(translator.translate("greeting"), QStringLiteral("greeting"));

        i18n::Translator afterRestart(choiceFile);
        afterRestart.init(folder, QLocale("en_US"));
        QCOMPARE(afterRestart.languageCode(), QStringLiteral("ka"));

        QVERIFY_THROWS_EXCEPTION(i18n::TranslationError, translator.setLanguage("de"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(translator.languageCode(), QStringLiteral("ka"));
    }
};

QTEST_GUILESS_MAIN(TranslatorTest)
#include "tst_translator.moc"
