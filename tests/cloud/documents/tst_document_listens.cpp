#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/system/clock.h"
#include "tests/cloud/documents/await_task.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace cloud;
using test_support::await;
using test_support::drainEvents;

// Live listens: queued deliveries, latency compensation and removal.
class TestDocumentListens : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        folder.emplace();
        store = EmbeddedDocuments::open(folder->path());
        platform::setClock(&clock);
    }
    void cleanup()
    {
        platform::setClock(nullptr);
        store.reset();
    }

    void deliveriesComeLaterNeverFromInsideTheCall()
    {
        QList<QuerySnapshot> seen;
        const CollectionReference groups = store->collection("groups");
        const ListenerRegistration registration = groups.whereArrayContains("enrolledUids", "s1").limit(50).snapshots(
            [&](const QuerySnapshot& snapshot) { seen.append(snapshot); }, {});
        QVERIFY(seen.isEmpty());
        drainEvents();
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].isEmpty());

        await(groups.doc("g1").set({{"enrolledUids", ValueList{"s1"}}}));
        QCOMPARE(seen.size(), 1);
        drainEvents();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1].docs.value(0).id, QStringLiteral("g1"));
        QVERIFY(!seen[1].hasPendingWrites);

        // Writes that leave the result as it was deliver nothing.
        await(groups.doc("g2").set({{"enrolledUids", ValueList{"s2"}}}));
        await(store->collection("payments").doc("p1").set({{"enrolledUids", ValueList{"s1"}}}));
        drainEvents();
        QCOMPARE(seen.size(), 2);
    }

    void serverTimestampsArriveInASecondSnapshot()
    {
        const CollectionReference messages = store->collection("group_chats").doc("c1").collection("messages");
        await(messages.doc("old").set({{"text", "earlier"}, {"createdAt", Timestamp(100, 0)}}));
        QList<QuerySnapshot> seen;
        const ListenerRegistration registration = messages.orderBy("createdAt", Query::Direction::Descending).limit(30)
            .snapshots([&](const QuerySnapshot& snapshot) { seen.append(snapshot); }, {});
        QList<DocumentSnapshot> chatSeen;
        const ListenerRegistration chatRegistration = store->collection("group_chats").doc("c1").snapshots(
            [&](const DocumentSnapshot& snapshot) { chatSeen.append(snapshot); }, {});
        drainEvents();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(chatSeen.size(), 1);
        QVERIFY(!chatSeen[0].exists);

        clock.set(QDateTime::fromMSecsSinceEpoch(1'700'000'000'500));
        const DocumentReference message = messages.doc();
        await(store->batch()
                  .set(message, {{"text", "hi"}, {"createdAt", Value::serverTimestamp()}})
                  .set(store->collection("group_chats").doc("c1"), {{"lastReads", ValueMap{{"u1", Value::serverTimestamp()}}}},
                       {.merge = true})
                  .commit());
        QCoreApplication::sendPostedEvents();  // one turn of the event loop
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1].size(), 2);
        QVERIFY(seen[1].hasPendingWrites);
        QCOMPARE(seen[1].docs[0].id, message.id());
        QVERIFY(seen[1].docs[0].hasPendingWrites);
        QVERIFY(seen[1].docs[0].contains("createdAt") && seen[1].docs[0].get("createdAt").isNull());
        QVERIFY(!seen[1].docs[1].hasPendingWrites);
        QVERIFY(chatSeen.last().exists && chatSeen.last().get("lastReads.u1").isNull());

        drainEvents();
        QCOMPARE(seen.size(), 3);
        QVERIFY(!seen[2].hasPendingWrites);
        QCOMPARE(seen[2].docs[0].get("createdAt").toTimestamp(), Timestamp::fromDateTime(clock.now()));
        QCOMPARE(chatSeen.size(), 3);
        QCOMPARE(chatSeen.last().get("lastReads.u1").toTimestamp(), Timestamp::fromDateTime(clock.now()));
        QVERIFY(!chatSeen.last().hasPendingWrites);
    }

    void liveLimitKeepsTheNewest()
    {
        const CollectionReference messages = store->collection("group_chats").doc("c1").collection("messages");
        for (int i = 1; i <= 3; ++i)
            await(messages.doc(QString::number(i)).set({{"createdAt", Timestamp(i, 0)}}));
        QStringList newest;
        const ListenerRegistration registration = messages.orderBy("createdAt", Query::Direction::Descending).limit(2)
            .snapshots([&](const QuerySnapshot& snapshot) {
                newest.clear();
                for (const DocumentSnapshot& doc : snapshot.docs)
                    newest.append(doc.id);
            }, {});
        await(messages.doc("4").set({{"createdAt", Timestamp(4, 0)}}));
        drainEvents();
        QCOMPARE(newest, (QStringList{"4", "3"}));
    }

    // A live result is kept up to date one written document at a time; after any sequence
    // of writes it must be what the query returns when run afresh. With server times among
    // the writes, a written document is first seen pending, at the place its stored fields
    // give it, and then settled in that place.
    void liveResultsMatchAFreshQueryAfterEveryWrite_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("serverTimes");
        QTest::newRow("newest five") << "newest five" << false;
        QTest::newRow("all, oldest first") << "all ascending" << false;
        QTest::newRow("equality filter, limit 3") << "group limit" << false;
        QTest::newRow("array-contains, no order") << "tagged" << false;
        QTest::newRow("below a bound, limit 4") << "below bound" << false;
        QTest::newRow("newest five, server times") << "newest five" << true;
        QTest::newRow("all, oldest first, server times") << "all ascending" << true;
        QTest::newRow("array-contains, no order, server times") << "tagged" << true;
    }
    void liveResultsMatchAFreshQueryAfterEveryWrite()
    {
        QFETCH(QString, shape);
        QFETCH(bool, serverTimes);
        const CollectionReference items = store->collection("items");
        const QHash<QString, Query> queries{
            {"newest five", items.orderBy("at", Query::Direction::Descending).limit(5)},
            {"all ascending", items.orderBy("at")},
            {"group limit", items.whereEqualTo("group", "g1").limit(3)},
            {"tagged", items.whereArrayContains("tags", "x")},
            {"below bound", items.whereLessThan("at", 12).limit(4)},
        };
        const Query query = *queries.constFind(shape);
        QList<DocumentSnapshot> live;
        int deliveries = 0;
        const ListenerRegistration registration = query.snapshots(
            [&](const QuerySnapshot& snapshot) {
                live = snapshot.docs;
                ++deliveries;
            },
            {});
        drainEvents();

        const auto ids = [](const QList<DocumentSnapshot>& documents) {
            QStringList ids;
            for (const DocumentSnapshot& doc : documents)
                ids.append(doc.id);
            return ids;
        };
        QRandomGenerator random(7);
        for (int step = 0; step < 300; ++step) {
            const DocumentReference item = items.doc(QStringLiteral("i%1").arg(random.bounded(12)));
            ValueMap fields{{"group", random.bounded(2) ? "g1" : "g2"},
                            {"tags", random.bounded(2) ? ValueList{"x"} : ValueList{"y"}}};
            if (random.bounded(5) != 0)  // now and then the ordered field is missing
                fields.insert("at", qint64(random.bounded(20)));
            if (serverTimes) {
                clock.set(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + step));
                fields.insert("stamp", Value::serverTimestamp());
                if (random.bounded(4) == 0)  // ordered by the server's time, after every number
                    fields.insert("at", Value::serverTimestamp());
            }
            if (random.bounded(4) == 0) {
                // Several writes before one delivery.
                await(item.set(fields));
                await(items.doc(QStringLiteral("i%1").arg(random.bounded(12))).set(fields, {.merge = true}));
            } else {
                await(item.set(fields));
            }
            const QList<DocumentSnapshot> fresh = await(query.get()).docs;
            if (serverTimes) {
                QCoreApplication::sendPostedEvents();  // the pending delivery alone
                QCOMPARE(ids(live), ids(fresh));
                // This step's writes (one set, maybe a merge) gave the same fields their
                // server times, which read as null until they settle; a time a merge kept
                // from an earlier step is settled.
                QStringList pendingFields{"stamp"};
                if (fields.value("at").type() == Value::Type::ServerTimestamp)
                    pendingFields.append("at");
                for (qsizetype i = 0; i < live.size(); ++i) {
                    DocumentSnapshot expected = fresh[i];
                    if (live[i].hasPendingWrites) {
                        for (const QString& name : std::as_const(pendingFields))
                            expected.data.insert(name, Value());
                        expected.hasPendingWrites = true;
                    }
                    QCOMPARE(live[i], expected);
                }
            }
            drainEvents();
            const QStringList liveIds = ids(live);
            const QStringList freshIds = ids(fresh);
            QVERIFY2(live == fresh, qPrintable(QStringLiteral("step %1: live %2, fresh %3")
                                                   .arg(step)
                                                   .arg(liveIds.join(u','), freshIds.join(u','))));
        }
        QVERIFY(deliveries > 1);
    }

    // Results of hundreds of documents span many blocks of the tree a live result is kept
    // in: with ties in the order, documents crossing a limit both ways and the last entry
    // of a full window leaving, the result must be what a fresh query gives, and every
    // snapshot delivered must stay as it was while later writes change the blocks it shared.
    void largeLiveResultsMatchAFreshQueryAndKeptSnapshotsStay_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("ties in the order, newest 40") << "newest";
        QTest::newRow("the whole collection by id") << "all";
        QTest::newRow("ordered, no limit") << "ascending";
        QTest::newRow("a filtered window of 25") << "window";
    }
    void largeLiveResultsMatchAFreshQueryAndKeptSnapshotsStay()
    {
        QFETCH(QString, shape);
        const CollectionReference items = store->collection("items");
        const auto item = [&](int i) { return items.doc(QStringLiteral("i%1").arg(i, 3, 10, QChar('0'))); };
        WriteBatch seed = store->batch();
        for (int i = 0; i < 400; ++i)
            seed.set(item(i), {{"at", qint64(i % 10)}, {"group", i % 3 ? "g1" : "g2"}});
        await(seed.commit());
        const QHash<QString, Query> queries{
            {"newest", items.orderBy("at", Query::Direction::Descending).limit(40)},
            {"all", items},
            {"ascending", items.orderBy("at")},
            {"window", items.whereEqualTo("group", "g2").limit(25)},
        };
        const Query query = *queries.constFind(shape);
        QList<std::pair<QuerySnapshot, QList<DocumentSnapshot>>> delivered;
        const ListenerRegistration registration = query.snapshots(
            [&](const QuerySnapshot& snapshot) { delivered.append({snapshot, snapshot.docs.toList()}); }, {});
        drainEvents();

        const auto ids = [](const QList<DocumentSnapshot>& documents) {
            QStringList ids;
            for (const DocumentSnapshot& document : documents)
                ids.append(document.id);
            return ids;
        };
        QRandomGenerator random(5);
        for (int step = 0; step < 300; ++step) {
            // Mostly documents already there, now and then a new one.
            ValueMap fields{{"group", random.bounded(3) ? "g1" : "g2"}};
            if (random.bounded(6) != 0)
                fields.insert("at", qint64(random.bounded(10)));
            await(item(random.bounded(420)).set(fields));
            drainEvents();
            const QList<DocumentSnapshot> fresh = await(query.get()).docs;
            QCOMPARE(ids(delivered.last().second), ids(fresh));
            QVERIFY(delivered.last().second == fresh);
        }
        QVERIFY(delivered.size() > 20);
        for (const auto& [snapshot, asDelivered] : std::as_const(delivered))
            QVERIFY(snapshot.docs.toList() == asDelivered);
    }

    void removedListensHearNothingMore_data()
    {
        QTest::addColumn<bool>("removeFromAnotherCallback");
        QTest::newRow("removed before the queued delivery") << false;
        QTest::newRow("removed by a listener served in the same turn") << true;
    }
    void removedListensHearNothingMore()
    {
        QFETCH(bool, removeFromAnotherCallback);
        const DocumentReference subscription = store->collection("subscriptions").doc("t1");
        int removedCalls = 0;
        int firstCalls = 0;
        ListenerRegistration removed;
        const ListenerRegistration first = subscription.snapshots(
            [&](const DocumentSnapshot&) {
                ++firstCalls;
                if (removeFromAnotherCallback && firstCalls == 2)
                    removed.remove();
            },
            {});
        removed = subscription.snapshots([&](const DocumentSnapshot&) { ++removedCalls; }, {});
        drainEvents();
        QCOMPARE(removedCalls, 1);

        // Both deliveries are queued by the write before either listener runs.
        await(subscription.set({{"planId", "pro"}}));
        if (!removeFromAnotherCallback)
            removed.remove();
        drainEvents();
        QCOMPARE(firstCalls, 2);
        QCOMPARE(removedCalls, 1);
        QVERIFY(!removed.isActive());
    }

    void aThrowingListenerDoesNotStopTheOthers()
    {
        const DocumentReference doc = store->collection("users").doc("u1");
        int calls = 0;
        const ListenerRegistration thrower = doc.snapshots(
            [](const DocumentSnapshot&) { throw std::runtime_error("listener bug"); }, {});
        const ListenerRegistration counter = doc.snapshots([&](const DocumentSnapshot&) { ++calls; }, {});
        QTest::ignoreMessage(QtWarningMsg, "A document listener failed: listener bug");
        drainEvents();
        QCOMPARE(calls, 1);
    }

    void registrationsMayOutliveTheStore()
    {
        int calls = 0;
        ListenerRegistration registration = store->collection("users").snapshots(
            [&](const QuerySnapshot&) { ++calls; }, {});
        store.reset();
        drainEvents();
        registration.remove();
        QCOMPARE(calls, 0);
    }

private:
    std::optional<QTemporaryDir> folder;
    std::unique_ptr<EmbeddedDocuments> store;
    platform::ManualClock clock{QDateTime::fromMSecsSinceEpoch(1'700'000'000'000)};
};

QTEST_GUILESS_MAIN(TestDocumentListens)
#include "tst_document_listens.moc"
