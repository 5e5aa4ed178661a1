/*
 * Checks the chat labels for file sizes, times of day, calendar days and elapsed time against
 * fixed texts. Qt Test runs a table-driven test once for each row its `_data` partner adds. The
 * day and relative labels depend on the current time, so the class holds a clock fixed at `now`
 * and sets it back ahead of each run. The translator is one shared instance whose language
 * outlives a test, so the tests for times and days set it themselves before comparing.
 */
#include "app/chats/chat_formatters.h"
#include "platform/i18n/translator.h"
#include "tests/support/english_at_fixed_time.h"

#include <QtTest>

using namespace chat_formatters;

namespace {

// A Friday afternoon; "now" for every case that reads the clock.
const QDateTime now(QDate(2025, 3, 14), QTime(15, 30));

}  // namespace

class TestChatFormatters : public QObject {
    Q_OBJECT

    EnglishAtFixedTime fixedTime{now};

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row.
    // justBeforeMidnightIsYesterday() moves the clock to 00:20, and without the reset that time
    // would carry over into whatever runs next.
    void init() { fixedTime.clock.set(now); }

    void attachmentSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        QTest::newRow("negative") << qint64(-5) << QString();
        QTest::newRow("zero") << qint64(0) << QString();
        QTest::newRow("bytes") << qint64(512) << QStringLiteral("512 B");
        QTest::newRow("largest in bytes") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("one kilobyte") << qint64(1024) << QStringLiteral("1 KB");
        QTest::newRow("half rounds up") << qint64(1536) << QStringLiteral("2 KB");
        // The unit follows the byte count before rounding: 1048575 is one byte short of a
        // megabyte, so it stays in kilobytes, where 1023.999 rounds up to 1024.
        QTest::newRow("largest in kilobytes") << qint64(1048575) << QStringLiteral("1024 KB");
        QTest::newRow("one megabyte") << qint64(1048576) << QStringLiteral("1.0 MB");
        // 5400000 / 1048576 is about 5.15 (5.1498), which gives 5.1 with one decimal.
        QTest::newRow("one decimal") << qint64(5400000) << QStringLiteral("5.1 MB");
    }
    void attachmentSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(attachmentSizeLabel(bytes), label);
    }

    void timeOfDay_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("label");
        QTest::newRow("after midnight") << QTime(0, 7) << QStringLiteral("12:07 AM");
        QTest::newRow("midnight") << QTime(0, 0) << QStringLiteral("12:00 AM");
        QTest::newRow("morning") << QTime(9, 5) << QStringLiteral("9:05 AM");
        QTest::newRow("noon") << QTime(12, 0) << QStringLiteral("12:00 PM");
        QTest::newRow("half past noon") << QTime(12, 30) << QStringLiteral("12:30 PM");
        QTest::newRow("last minute") << QTime(23, 59) << QStringLiteral("11:59 PM");
    }
    void timeOfDay()
    {
        QFETCH(QTime, time);
        QFETCH(QString, label);
        // The 12-hour form in every language.
        for (const char* language : {"en", "ka"}) {
            i18n::Translator::instance().setLanguage(QLatin1String(language));
            QCOMPARE(chatTimeLabel(QDateTime(QDate(2025, 3, 1), time)), label);
        }
        // A missing time gives an empty label here, while chatDayLabel() answers "Today" for it,
        // as the "none" rows below expect.
        QCOMPARE(chatTimeLabel(std::nullopt), QString());
    }

    void dayAndRelative_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<std::optional<QDateTime>>("time");
        QTest::addColumn<QString>("dayLabel");
        QTest::addColumn<QString>("relativeLabel");

        // A negative argument gives a time after `now`, which is how the clock skew row is built.
        const auto ago = [](qint64 seconds) { return std::optional(now.addSecs(-seconds)); };
        // The day label goes by calendar date and the relative label by elapsed time, so they can
        // disagree: 23h59m before Friday 15:30 is Thursday 15:31, hence "Yesterday" beside "23h".
        // At seven full days the relative label turns from a day count into the date, 7 March.
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ka")}) {
            const bool en = language == QLatin1String("en");
            const QString today = en ? QStringLiteral("Today") : QStringLiteral("დღეს");
            const QString yesterday = en ? QStringLiteral("Yesterday") : QStringLiteral("გუშინ");
            const QString justNow = en ? QStringLiteral("now") : QStringLiteral("ახლა");
            const QString mar = en ? QStringLiteral("Mar") : QStringLiteral("მარ");
            const QString dec = en ? QStringLiteral("Dec") : QStringLiteral("დეკ");
            // Starts a row with the language already streamed as its first column. It returns a
            // pointer to the row Qt Test owns, so the caller can go on streaming the other three
            // columns in order.
            const auto row = [&language](const char* name) {
                return &(QTest::newRow(qPrintable(language + u' ' + QLatin1String(name))) << language);
            };
            *row("none") << std::optional<QDateTime>() << today << QString();
            *row("59 seconds") << ago(59) << today << justNow;
            *row("future (clock skew)") << ago(-90) << today << justNow;
            *row("one minute") << ago(60) << today << QStringLiteral("1m");
            *row("sixty minutes") << ago(3600) << today << QStringLiteral("1h");
            *row("23h59m") << ago(23 * 3600 + 59 * 60) << yesterday << QStringLiteral("23h");
            *row("six days") << ago(6 * 86400) << QStringLiteral("8 ") + mar << QStringLiteral("6d");
            *row("exactly seven days") << ago(7 * 86400) << QStringLiteral("7 ") + mar << QStringLiteral("7 ") + mar;
            *row("earlier year") << std::optional(QDateTime(QDate(2024, 12, 28), QTime(10, 0)))
                                 << QStringLiteral("28 ") + dec + QStringLiteral(" 2024") << QStringLiteral("28 ") + dec;
        }
    }
    void dayAndRelative()
    {
        QFETCH(QString, language);
        QFETCH(std::optional<QDateTime>, time);
        QFETCH(QString, dayLabel);
        QFETCH(QString, relativeLabel);
        i18n::Translator::instance().setLanguage(language);
        QCOMPARE(chatDayLabel(time), dayLabel);
        QCOMPARE(chatRelativeLabel(time), relativeLabel);
    }

    // Less than an hour ago, but on the calendar day before.
    void justBeforeMidnightIsYesterday()
    {
        i18n::Translator::instance().setLanguage(QStringLiteral("en"));
        fixedTime.clock.set(QDateTime(QDate(2025, 3, 14), QTime(0, 20)));
        const QDateTime sent(QDate(2025, 3, 13), QTime(23, 50));
        QCOMPARE(chatDayLabel(sent), QStringLiteral("Yesterday"));
        QCOMPARE(chatRelativeLabel(sent), QStringLiteral("30m"));
    }
};

QTEST_GUILESS_MAIN(TestChatFormatters)
#include "tst_chat_formatters.moc"
