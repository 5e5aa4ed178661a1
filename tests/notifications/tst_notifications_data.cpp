#include "app/notifications/notifications_controller.h"
#include "tests/cloud/documents/await_task.h"
#include "tests/notifications/notifications_stack.h"
#include "tests/workspace/scripted_documents.h"

#include <QSignalSpy>
#include <QtTest>

using cloud::Timestamp;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;
using test_support::await;
using test_support::drainEvents;

namespace {

QStringList idsOf(const QList<StudentNotification>& notifications)
{
    QStringList ids;
    for (const StudentNotification& notification : notifications)
        ids.append(notification.id);
    return ids;
}

ValueMap addressedTo(const QString& uid, const ValueMap& more = {})
{
    ValueMap data{{"recipientUids", ValueList{uid}}, {"title", "T"}};
    data.insert(more);
    return data;
}

}  // namespace

Q_DECLARE_METATYPE(ValueMap)

// The notification record, and its controller over the embedded store (through a front
// that counts writes) or over a scripted one where late events and failures are staged.
class TestNotificationsData : public QObject, NotificationsStack {
    Q_OBJECT


    void put(const QString& id, const ValueMap& data)
    {
        await(documents->inner().collection("notifications").doc(id).set(data));
    }
    ValueList storedReaders(const QString& id) const
    {
        return await(documents->inner().collection("notifications").doc(id).get()).data.value("readUids").toList();
    }
    void startFor(const QString& uid)
    {
        controller->start(uid);
        drainEvents();
    }

private Q_SLOTS:
    void init() { build(); }
    void cleanup() { takeDown(); }

    void fromDoc_data()
    {
        QTest::addColumn<ValueMap>("data");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("readUids");
        QTest::addColumn<qint64>("createdAt");
        QTest::newRow("complete") << ValueMap{{"title", "Moved"}, {"body", "See you"}, {"readUids", ValueList{"a", "b"}},
                                              {"createdAt", Timestamp(1'700'000'000, 250'000'000)}}
                                  << "Moved" << "See you" << QStringList{"a", "b"} << qint64(1'700'000'000'250);
        QTest::newRow("empty document") << ValueMap{} << "" << "" << QStringList{} << qint64(0);
        QTest::newRow("wrong kinds") << ValueMap{{"title", 5}, {"body", ValueList{"x"}}, {"readUids", "a"},
                                                 {"createdAt", qint64(1'700'000'000'000)}}
                                     << "" << "" << QStringList{} << qint64(0);
        // Empty texts are entries like any other; entries of other kinds are skipped.
        QTest::newRow("mixed readers") << ValueMap{{"readUids", ValueList{"a", "", 7, Value(), "b"}}}
                                       << "" << "" << QStringList{"a", "", "b"} << qint64(0);
        QTest::newRow("sub-millisecond rounds down")
            << ValueMap{{"createdAt", Timestamp(10, 999'999)}} << "" << "" << QStringList{} << qint64(10'000);
        QTest::newRow("before the epoch")
            << ValueMap{{"createdAt", Timestamp(-1, 500'000'000)}} << "" << "" << QStringList{} << qint64(-500);
    }

    void fromDoc()
    {
        QFETCH(ValueMap, data);
        const StudentNotification notification = StudentNotification::fromDoc("n1", data);
        QCOMPARE(notification.id, QStringLiteral("n1"));
        QTEST(notification.title, "title");
        QTEST(notification.body, "body");
        QTEST(notification.readUids, "readUids");
        QTEST(notification.createdAt, "createdAt");
    }

    void listsTheUsersNotificationsNewestFirst()
    {
        put("n1", addressedTo("u1", {{"createdAt", Timestamp(100, 0)}, {"readUids", ValueList{"u1"}}}));
        put("n2", addressedTo("u1", {{"createdAt", Timestamp(300, 0)}, {"readUids", ValueList{"u2"}},
                                     {"recipientUids", ValueList{"u1", "u2"}}}));
        put("n3", addressedTo("u1"));  // no time: sorts last
        put("n4", addressedTo("u2", {{"createdAt", Timestamp(400, 0)}}));
        put("n5", addressedTo("u1", {{"createdAt", Timestamp(200, 0)}}));

        QSignalSpy changed(controller.get(), &NotificationsController::changed);
        controller->start("u1");
        // The root starts controllers while it builds: no notification then.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(controller->uid(), std::optional<QString>("u1"));
        drainEvents();
        QVERIFY(changed.count() > 0);
        QCOMPARE(idsOf(controller->notifications()), (QStringList{"n2", "n5", "n1", "n3"}));
        QCOMPARE(controller->unreadCount(), 3);

        // The same user again changes nothing and opens no new query.
        changed.clear();
        controller->start("u1");
        drainEvents();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(controller->notifications().size(), 4);

        // Another user's list replaces it.
        startFor("u2");
        QCOMPARE(idsOf(controller->notifications()), (QStringList{"n4", "n2"}));
        QCOMPARE(controller->unreadCount(), 1);
    }

    void stopEmptiesAndNotifiesOnce()
    {
        put("n1", addressedTo("u1"));
        QSignalSpy changed(controller.get(), &NotificationsController::changed);
        controller->stop();
        QCOMPARE(changed.count(), 0);

        startFor("u1");
        QCOMPARE(controller->unreadCount(), 1);
        changed.clear();
        controller->stop();
        QCOMPARE(changed.count(), 1);
        QVERIFY(controller->notifications().isEmpty());
        QVERIFY(!controller->uid());
        QCOMPARE(controller->unreadCount(), 0);

        // Nothing arrives for the stopped query.
        put("n2", addressedTo("u1"));
        drainEvents();
        controller->stop();
        QCOMPARE(changed.count(), 1);
        QVERIFY(controller->notifications().isEmpty());
    }

    void onlyTheFirstHundredAreListed()
    {
        cloud::WriteBatch batch = documents->inner().batch();
        for (int i = 0; i < 101; ++i)
            batch.set(documents->inner().collection("notifications").doc(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0'))),
                      addressedTo("u1", {{"createdAt", Timestamp(1000 + i, 0)}}));
        await(batch.commit());
        startFor("u1");
        QCOMPARE(controller->notifications().size(), 100);
        QCOMPARE(controller->unreadCount(), 100);
    }

    void eventsOfAnEarlierRoundAreDropped()
    {
        ScriptedDocuments scripted;
        NotificationsRepository scriptedRepository(scripted);
        NotificationsController subject(scriptedRepository);
        QSignalSpy changed(&subject, &NotificationsController::changed);

        subject.start("u1");
        const auto first = scripted.latest("notifications", "recipientUids");
        subject.start("u2");
        const auto second = scripted.latest("notifications", "recipientUids");
        QVERIFY(first->removed);
        QCOMPARE(second->filterValue(), QStringLiteral("u2"));

        first->deliver({{"old", addressedTo("u1")}});
        first->fail();
        QCOMPARE(changed.count(), 0);
        QVERIFY(subject.notifications().isEmpty());

        second->deliver({{"b", addressedTo("u2", {{"createdAt", Timestamp(1, 0)}})},
                         {"a", addressedTo("u2", {{"createdAt", Timestamp(2, 0)}})}});
        QCOMPARE(idsOf(subject.notifications()), (QStringList{"a", "b"}));

        // A failing query empties the list and says so.
        changed.clear();
        second->fail();
        QCOMPARE(changed.count(), 1);
        QVERIFY(subject.notifications().isEmpty());

        subject.stop();
        second->deliver({{"late", addressedTo("u2")}});
        QVERIFY(subject.notifications().isEmpty());
    }

    void markReadAddsTheReaderOnce()
    {
        put("unread", addressedTo("u1", {{"readUids", ValueList{"x"}}}));
        put("read", addressedTo("u1", {{"readUids", ValueList{"u1"}}}));
        startFor("u1");
        QCOMPARE(controller->unreadCount(), 1);

        controller->markRead("unread");
        // The list changes only when the store delivers the updated document.
        QCOMPARE(controller->unreadCount(), 1);
        QTRY_COMPARE(controller->unreadCount(), 0);
        QCOMPARE(documents->commits, 1);
        QCOMPARE(storedReaders("unread"), (ValueList{"x", "u1"}));

        // Already read, unknown, or stopped: no write at all.
        controller->markRead("unread");
        controller->markRead("read");
        controller->markRead("missing");
        controller->stop();
        put("n3", addressedTo("u1"));
        controller->markRead("n3");
        drainEvents();
        QCOMPARE(documents->commits, 1);
    }

    void aFailedMarkIsSwallowed()
    {
        put("n1", addressedTo("u1"));
        startFor("u1");
        documents->refuseCommits = true;
        controller->markRead("n1");
        drainEvents();
        QCOMPARE(documents->commits, 1);
        QCOMPARE(controller->unreadCount(), 1);
        QCOMPARE(storedReaders("n1"), ValueList{});
    }
};

QTEST_GUILESS_MAIN(TestNotificationsData)
#include "tst_notifications_data.moc"
