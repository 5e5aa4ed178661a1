#include "app/screens/shell/calendar_grid_card.h"
#include "app/screens/shell/calendar_page.h"
#include "app/widgets/hover_button.h"
#include "platform/system/clock.h"
#include "tests/workspace/calendar_fixture.h"

#include <QLabel>
#include <QtTest>

using namespace calendar_fixture;

namespace {

// A Wednesday morning.
const QDateTime wednesday = at(QStringLiteral("2024-05-15 10:00"));

// The page as the shell builds it, shown at the window's size, and what it asked the root.
struct Page {
    explicit Page(QList<GroupLesson> lessons, bool isTutor = false)
        : widget(isTutor, QStringLiteral("Ana"), std::move(lessons), {},
                 [this](const QString& id) { openedLessons << id; })
    {
        widget.resize(1180, 820);
        widget.show();
    }

    QString text(const char* name) const { return widget.findChild<QLabel*>(QLatin1String(name))->text(); }
    QWidget* child(const char* name) const { return widget.findChild<QWidget*>(QLatin1String(name)); }
    QString cardTitle() const { return widget.findChild<CalendarGridCard*>()->title(); }
    bool showsMonth() const { return widget.findChild<CalendarGridCard*>()->showsMonth(); }
    void click(const char* name) const
    {
        QWidget* target = child(name);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    }

    QStringList openedLessons;
    CalendarPage widget;
};

}  // namespace

Q_DECLARE_METATYPE(QList<GroupLesson>)

class TestCalendarPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useTranslations(); }
    void init()
    {
        clock.set(wednesday);
        platform::setClock(&clock);
    }
    void cleanup()
    {
        platform::setClock(nullptr);
        useLanguage(QStringLiteral("en"));
    }

    void joinNowOpensTheLobbyForTheLesson()
    {
        // Three weeks away is still joinable; the completed lesson before it is never next-up.
        Page page({lesson({"done", "2024-05-16", "09:00", 60, "completed", "g1", "room-0"}),
                   lesson({"far", "2024-06-05", "18:00", 60, "scheduled", "g1", "room-1"})});
        QVERIFY(page.child("joinNow")->isVisible());
        QCOMPARE(page.text("bannerDate"), QStringLiteral("Wed, 5 Jun"));
        page.click("joinNow");
        QCOMPARE(page.openedLessons, QStringList{QStringLiteral("far")});
    }

    void banner_data()
    {
        QTest::addColumn<QList<GroupLesson>>("lessons");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("join");
        QTest::addColumn<QString>("summary");
        QTest::newRow("no lessons") << QList<GroupLesson>{} << false << false << "No lessons this month";
        QTest::newRow("next-up without a room")
            << QList{lesson({"a", "2024-05-15", "18:00"})} << true << false << "1 lesson · 1 tutor · next today, 6:00 PM";
        QTest::newRow("running and joinable") << QList{lesson({"a", "2024-05-15", "09:30", 60, "scheduled", "g1", "r"})}
                                              << true << true << "1 lesson · 1 tutor · next today, 9:30 AM";
        QTest::newRow("only past lessons") << QList{lesson({"a", "2024-05-14", "09:00", 60, "scheduled", "g1", "r"})}
                                           << false << false << "1 lesson · 1 tutor";
    }
    void banner()
    {
        QFETCH(QList<GroupLesson>, lessons);
        QFETCH(bool, banner);
        QFETCH(bool, join);
        QFETCH(QString, summary);
        Page page(lessons);
        QCOMPARE(page.child("nextUpBanner")->isVisible(), banner);
        QCOMPARE(page.child("joinNow")->isVisible(), join);
        QCOMPARE(page.text("summary"), summary);
        QCOMPARE(page.text("greeting"), QStringLiteral("Hello, Ana"));
    }

    void navigation()
    {
        Page page({lesson({"a", "2024-05-20", "09:00"}), lesson({"b", "2024-06-03", "09:00"})});
        const QString maySummary = page.text("summary");
        QCOMPARE(page.cardTitle(), QStringLiteral("May 2024"));

        page.click("weekSegment");
        QVERIFY(!page.showsMonth());
        QCOMPARE(page.cardTitle(), QStringLiteral("May 13 → May 19, 2024"));
        page.widget.showNext();
        page.widget.showNext();
        page.widget.showNext();
        // The week moved into June; the summary still counts the month view's month.
        QCOMPARE(page.cardTitle(), QStringLiteral("Jun 3 → Jun 9, 2024"));
        QCOMPARE(page.text("summary"), maySummary);

        page.click("monthSegment");
        QVERIFY(page.showsMonth());
        QCOMPARE(page.cardTitle(), QStringLiteral("May 2024"));
        page.widget.showPrevious();
        QCOMPARE(page.cardTitle(), QStringLiteral("April 2024"));
        QCOMPARE(page.text("summary"), QStringLiteral("No lessons this month"));

        // Today brings back both views, though only one of them was moved last.
        page.widget.showToday();
        QCOMPARE(page.widget.state().monthOffset, 0);
        QCOMPARE(page.widget.state().weekOffset, 0);
        page.click("weekSegment");
        QCOMPARE(page.cardTitle(), QStringLiteral("May 13 → May 19, 2024"));
    }

    void previousFromJanuaryIsLastDecember()
    {
        clock.set(at(QStringLiteral("2025-01-10 12:00")));
        Page page({});
        page.widget.showPrevious();
        QCOMPARE(page.cardTitle(), QStringLiteral("December 2024"));
    }

    void newDataKeepsTheViewAndReadsTheTimeAgain()
    {
        Page page({lesson({"a", "2024-05-15", "18:00", 60, "scheduled", "g1", "r"})});
        page.widget.setMonthView(false);
        page.widget.showNext();
        clock.set(at(QStringLiteral("2024-05-15 19:30")));
        page.widget.setContent(false, QString(), {lesson({"a", "2024-05-15", "18:00", 60, "scheduled", "g1", "r"})}, {});
        QVERIFY(!page.widget.state().monthView);
        QCOMPARE(page.widget.state().weekOffset, 1);
        QVERIFY(!page.child("nextUpBanner")->isVisible());
        QCOMPARE(page.text("greeting"), QStringLiteral("Hello"));
    }

    void followsTheLanguage()
    {
        Page page({lesson({"a", "2024-05-15", "18:00", 60, "scheduled", "g1", "r"})});
        QCOMPARE(page.text("bannerClock"), QStringLiteral("6:00"));
        useLanguage(QStringLiteral("ka"));
        QCOMPARE(page.text("bannerClock"), QStringLiteral("18:00"));
        QCOMPARE(page.cardTitle(), QStringLiteral("მაისი 2024"));
        QCOMPARE(page.text("bannerDate"), QStringLiteral("დღეს · ოთხ, 15 მაი"));
    }

private:
    platform::ManualClock clock{wednesday};
};

QTEST_MAIN(TestCalendarPage)
#include "tst_calendar_page.moc"
