/*
 * Seeds one temporary embedded store with group documents, then runs one-time queries against it
 * and compares the returned ids, in order, with lists worked out by hand. The slots share that
 * store and Qt Test runs them in declaration order, so the query table sees the seeded data before
 * a later slot rewrites it. A table row carries a function that turns a collection into a query.
 * Later slots write after queries have run, to show that indexes keep up with changes and with
 * reopening the folder.
 */
#include "platform/cloud/embedded/embedded_documents.h"
#include "tests/cloud/documents/await_task.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace cloud;
using test_support::await;

using QueryBuilder = std::function<Query(const CollectionReference&)>;
// Lets QVariant carry the function type, which addColumn and QFETCH need to move it through the
// data table.
Q_DECLARE_METATYPE(QueryBuilder)

namespace {
Timestamp at(qint64 seconds)
{
    return Timestamp(seconds, 0);
}
}  // namespace

// One-time queries: every operator, orders, limits and the documents they leave out.
class TestDocumentQueries : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        store = EmbeddedDocuments::open(folder.path());
        const CollectionReference groups = store->collection("groups");
        // Ids are written out of order on purpose: results must not follow write order.
        await(groups.doc("g3").set({{"tutorUid", "t1"}, {"enrolledUids", ValueList{"s1", "s2"}}, {"createdAt", at(30)}, {"seats", 3}}));
        await(groups.doc("g1").set({{"tutorUid", "t1"}, {"enrolledUids", ValueList{"s2"}}, {"createdAt", at(10)}, {"seats", 1.0}}));
        // g1 and g5 share the time 10, which makes a tie that the ordering rows settle by id; g5
        // has no seats field.
        await(groups.doc("g5").set({{"tutorUid", "t2"}, {"enrolledUids", ValueList{"s1"}}, {"createdAt", at(10)}}));
        await(groups.doc("g2").set({{"tutorUid", "t2"}, {"enrolledUids", "s1"}, {"seats", 1}}));
        await(groups.doc("g4").set({{"tutorUid", "t1"}, {"createdAt", 5}, {"enrolledUids", ValueList{}}}));
        // The same field names in another collection and in a sub-collection never leak in.
        await(store->collection("group_lessons").doc("l1").set({{"tutorUid", "t1"}, {"createdAt", at(1)}}));
        await(groups.doc("g1").collection("groups").doc("x").set({{"tutorUid", "t1"}}));
    }

    void queriesSelectAndOrder_data()
    {
        QTest::addColumn<QueryBuilder>("build");
        QTest::addColumn<QStringList>("ids");
        // Passing through this parameter turns each lambda into a QueryBuilder; a lambda streamed
        // straight into the row would have its own type and not match the column.
        const auto row = [](const char* name, QueryBuilder build, QStringList ids) {
            QTest::newRow(name) << build << ids;
        };
        using D = Query::Direction;
        row("all in id order", [](auto& c) { return c; }, {"g1", "g2", "g3", "g4", "g5"});
        row("equal", [](auto& c) { return c.whereEqualTo("tutorUid", "t1"); }, {"g1", "g3", "g4"});
        // g1 stores 1.0 and g2 stores 1, so both must match; g3 has 3 and the others have no
        // seats.
        row("equal matches 1 and 1.0", [](auto& c) { return c.whereEqualTo("seats", 1); }, {"g1", "g2"});
        row("equal nothing", [](auto& c) { return c.whereEqualTo("tutorUid", "t9"); }, {});
        row("array-contains skips non-lists", [](auto& c) { return c.whereArrayContains("enrolledUids", "s1"); },
            {"g3", "g5"});
        row("two filters", [](auto& c) { return c.whereArrayContains("enrolledUids", "s2").whereEqualTo("tutorUid", "t1"); },
            {"g1", "g3"});
        row("equal with a limit", [](auto& c) { return c.whereEqualTo("tutorUid", "t1").limit(2); }, {"g1", "g3"});
        // g2 lacks createdAt and is left out; g4's number sorts before every timestamp.
        row("order ascending", [](auto& c) { return c.orderBy("createdAt"); }, {"g4", "g1", "g5", "g3"});
        row("order descending, ties by id descending", [](auto& c) { return c.orderBy("createdAt", D::Descending); },
            {"g3", "g5", "g1", "g4"});
        // Cutting before sorting would keep g1 and g2. Sorted first, the newest times are 30 and
        // 10, and the tie at 10 goes to g5.
        row("limit after ordering", [](auto& c) { return c.orderBy("createdAt", D::Descending).limit(2); }, {"g3", "g5"});
        // `<` on a timestamp matches timestamps only, never g4's plain number.
        row("less than", [](auto& c) { return c.whereLessThan("createdAt", at(30)).orderBy("createdAt", D::Descending); },
            {"g5", "g1"});
        // The bound of 31 lets in g3 at 30. Without an orderBy the result is still sorted by the
        // compared field, with ties by id.
        row("less than, ascending implicit order", [](auto& c) { return c.whereLessThan("createdAt", at(31)); },
            {"g1", "g5", "g3"});
        row("less than with a limit", [](auto& c) {
            return c.whereLessThan("createdAt", at(31)).orderBy("createdAt", D::Descending).limit(2); }, {"g3", "g5"});
        // The bound is exclusive: the earliest timestamp is exactly 10, so nothing lies below it.
        row("less than nothing", [](auto& c) { return c.whereLessThan("createdAt", at(10)); }, {});
        row("order with a filter", [](auto& c) { return c.whereEqualTo("tutorUid", "t1").orderBy("createdAt"); },
            {"g4", "g1", "g3"});
    }
    void queriesSelectAndOrder()
    {
        QFETCH(QueryBuilder, build);
        QFETCH(QStringList, ids);
        const QuerySnapshot result = await(build(store->collection("groups")).get());
        QStringList got;
        for (const DocumentSnapshot& doc : result.docs) {
            QVERIFY(doc.exists);
            QCOMPARE(doc.path, "groups/" + doc.id);
            got.append(doc.id);
        }
        QCOMPARE(got, ids);
    }

    void indexesFollowLaterWrites()
    {
        // Indexes built by the queries above must see changes made after them.
        const CollectionReference groups = store->collection("groups");
        // set replaces the whole document: g1 moves from t1 to t2, swaps s2 for s1 and gets the
        // newest time, so it has to change place in the equality, array and order results.
        await(groups.doc("g1").set({{"tutorUid", "t2"}, {"enrolledUids", ValueList{"s1"}}, {"createdAt", at(40)}}));
        await(groups.doc("g6").set({{"tutorUid", "t1"}, {"enrolledUids", ValueList{"s1"}}}));
        QCOMPARE(ids(groups.whereEqualTo("tutorUid", "t1")), (QStringList{"g3", "g4", "g6"}));
        QCOMPARE(ids(groups), (QStringList{"g1", "g2", "g3", "g4", "g5", "g6"}));
        QCOMPARE(ids(groups.whereArrayContains("enrolledUids", "s2")), (QStringList{"g3"}));
        QCOMPARE(ids(groups.whereArrayContains("enrolledUids", "s1")), (QStringList{"g1", "g3", "g5", "g6"}));
        QCOMPARE(ids(groups.orderBy("createdAt", Query::Direction::Descending).limit(1)), (QStringList{"g1"}));

        // And after a restart, when they are rebuilt from disk.
        store.reset();
        // The old store is closed first because the right-hand side runs before the assignment
        // frees it, and two open stores would then contend for one folder.
        store = EmbeddedDocuments::open(folder.path());
        QCOMPARE(ids(store->collection("groups").whereEqualTo("tutorUid", "t1")), (QStringList{"g3", "g4", "g6"}));
    }

    // A write moves a document's index entries only for the fields it changed; the others
    // must stand, and a field gone must leave its index.
    void indexesFollowWritesThatKeepSomeFields()
    {
        const CollectionReference chats = store->collection("chats");
        await(chats.doc("c1").set({{"memberUids", ValueList{"a", "b"}}, {"tutorUid", "t1"}, {"at", at(1)}}));
        await(chats.doc("c2").set({{"memberUids", ValueList{"b"}}, {"tutorUid", "t1"}, {"at", at(2)}}));
        const auto check = [&](const QStringList& withA, const QStringList& withC, const QStringList& ofT1,
                               const QStringList& newestFirst) {
            QCOMPARE(ids(chats.whereArrayContains("memberUids", "a")), withA);
            QCOMPARE(ids(chats.whereArrayContains("memberUids", "c")), withC);
            QCOMPARE(ids(chats.whereEqualTo("tutorUid", "t1")), ofT1);
            QCOMPARE(ids(chats.orderBy("at", Query::Direction::Descending)), newestFirst);
        };
        check({"c1"}, {}, {"c1", "c2"}, {"c2", "c1"});

        await(chats.doc("c1").update({{"lastMessage", "hi"}}));
        check({"c1"}, {}, {"c1", "c2"}, {"c2", "c1"});

        // c1 leaves the entry for a, stays under b and enters the one for c, and its time 3 passes
        // c2's 2. tutorUid is not written and must keep its entry.
        await(chats.doc("c1").update({{"memberUids", ValueList{"b", "c"}}, {"at", at(3)}}));
        check({}, {"c1"}, {"c1", "c2"}, {"c1", "c2"});

        // The same values written again, and a number that equals the one before.
        await(chats.doc("c2").set({{"memberUids", ValueList{"b"}}, {"tutorUid", "t1"}, {"at", at(2)}, {"n", 1}}));
        await(chats.doc("c2").update({{"n", 1.0}}));
        QCOMPARE(ids(chats.whereEqualTo("n", 1)), (QStringList{"c2"}));
        check({}, {"c1"}, {"c1", "c2"}, {"c1", "c2"});

        // A plain set drops tutorUid and at, so c1 must vanish from the equality and the ordered
        // results while it comes back under a.
        await(chats.doc("c1").set({{"memberUids", ValueList{"a"}}}));
        check({"c1"}, {}, {"c2"}, {"c2"});
    }

private:
    QStringList ids(const Query& query)
    {
        QStringList out;
        for (const DocumentSnapshot& doc : await(query.get()).docs)
            out.append(doc.id);
        return out;
    }

    // Members are destroyed in reverse order, so the store closes before its folder is deleted.
    QTemporaryDir folder;
    std::unique_ptr<EmbeddedDocuments> store;
};

// Supplies a main with an event loop but no GUI. The moc file below is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestDocumentQueries)
#include "tst_document_queries.moc"
