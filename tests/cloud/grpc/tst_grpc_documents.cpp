/*
 * Drives the gRPC client and the embedded engine behind the server side by side and compares what
 * they hold. Most data goes in through the client, crosses the loopback connection and is checked
 * in the engine; the query test seeds the engine and asks both. A new fixture is made for each
 * test function and each data row, so no stored document carries over. Refused calls come back as
 * CloudError, whose kind the tests compare.
 */
#include "tests/cloud/grpc/grpc_fixture.h"

#include <QtTest>

using cloud::CloudError;
using cloud::Query;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;
using test_support::await;

// QVariant has to know this type before a data table can hold query builders.
Q_DECLARE_METATYPE(std::function<cloud::Query(cloud::Documents&)>)

namespace {

// Gives the kind of the CloudError that ends the task. A task that succeeds makes this throw
// instead, so an expected failure that never came cannot pass; exceptions of other types go
// through untouched.
CloudError::Kind failureKind(QCoro::Task<void> task)
{
    try {
        await(std::move(task));
    } catch (const CloudError& error) {
        return error.kind();
    }
    throw std::runtime_error("the task did not fail");
}

// Keeps the order of the snapshot, so comparing two of these lists checks the sorting as well as
// the members.
QStringList ids(const cloud::QuerySnapshot& snapshot)
{
    QStringList out;
    for (const auto& document : snapshot.docs)
        out.append(document.id);
    return out;
}

}  // namespace

// Commits, reads and one-time queries of the gRPC client against the local service's
// gRPC server over the embedded engine, which is also the oracle for what was stored.
class TestGrpcDocuments : public QObject, private test_support::GrpcClientCase {
    Q_OBJECT

private Q_SLOTS:
    void init() { start(); }
    void cleanup() { stop(); }

    void valuesSurviveTheWireBothWays()
    {
        // Picked for what an encoding could lose: an integer beyond 32 bits, a double with a whole
        // value, a time with a fraction of a second, an empty map, and a key whose space, dot and
        // backtick would have a meaning in a field path.
        const ValueMap data{
            {"null", nullptr},
            {"yes", true},
            {"int", qint64(1) << 60},
            {"one", 1.0},
            {"text", QStringLiteral("ქართული ✓")},
            {"at", cloud::Timestamp(1715000000, 123456000)},
            {"list", ValueList{1, "two", ValueMap{{"in", "list"}}}},
            {"map", ValueMap{{"inner", ValueMap{{"deep", -3}}}, {"empty", ValueMap{}}}},
            {"odd key.with dot`s", "quoted on the wire"},
        };
        auto document = client->collection("users").doc("ana");
        await(document.set(data));
        QCOMPARE(await(fixture->engine->collection("users").doc("ana").get()).data, data);
        const cloud::DocumentSnapshot read = await(document.get());
        QVERIFY(read.exists);
        QCOMPARE(read.path, QStringLiteral("users/ana"));
        QCOMPARE(read.data, data);
        // Asks for the type itself, so the check holds even if Value's equality takes 1.0 and an
        // integer 1 as the same.
        QCOMPARE(read.data.value("one").type(), Value::Type::Double);

        const cloud::DocumentSnapshot missing = await(client->collection("users").doc("nobody").get());
        QVERIFY(!missing.exists);
        QCOMPARE(missing.id, QStringLiteral("nobody"));
    }

    void mergeUpdateAndTransforms()
    {
        auto chat = client->collection("group_chats").doc("c1");
        await(chat.set({{"title", "Algebra"}, {"lastReads", ValueMap{{"tutor", 1}}}, {"tags", ValueList{"a"}}}));
        // Moves the clock on once; it then stands still, so both server timestamps below must
        // equal the same `now`.
        fixture->clock.advance(5000);
        await(chat.set({{"lastReads", ValueMap{{"ana", 2}}}, {"seenAt", Value::serverTimestamp()},
                        {"odd key", ValueMap{{"x.y", 1}}}},
                       {.merge = true}));
        // In an update the dot in "lastReads.giorgi" is a path into the map, so tutor and ana stay
        // beside it. The "x.y" inside the merged map above is one literal key. The union adds only
        // "b", as "a" is already in the list.
        await(chat.update({{"lastReads.giorgi", 3}, {"tags", Value::arrayUnion({"a", "b"})},
                           {"meta", ValueMap{{"at", Value::serverTimestamp()}}}}));
        const ValueMap stored = await(fixture->engine->collection("group_chats").doc("c1").get()).data;
        const auto now = cloud::Timestamp::fromDateTime(fixture->clock.now());
        QCOMPARE(stored.value("title"), Value("Algebra"));
        QCOMPARE(stored.value("lastReads"), Value(ValueMap{{"tutor", 1}, {"ana", 2}, {"giorgi", 3}}));
        QCOMPARE(stored.value("seenAt"), Value(now));
        QCOMPARE(stored.value("odd key"), Value(ValueMap{{"x.y", 1}}));
        QCOMPARE(stored.value("tags"), Value(ValueList{"a", "b"}));
        QCOMPARE(stored.value("meta"), Value(ValueMap{{"at", now}}));
    }

    void failuresKeepTheirKinds()
    {
        auto users = client->collection("users");
        QCOMPARE(failureKind(users.doc("nobody").update({{"a", 1}})), CloudError::Kind::NotFound);
        QCOMPARE(failureKind(users.doc("ana").set({{"list", ValueList{Value::serverTimestamp()}}})),
                 CloudError::Kind::InvalidArgument);
        QCOMPARE(failureKind(users.doc("ana").set({{"", 1}})), CloudError::Kind::InvalidArgument);
    }

    void batchIsAllOrNothing()
    {
        await(client->collection("group_chats").doc("c1").set({{"n", 0}}));
        auto batch = client->batch();
        batch.set(client->collection("group_chats").doc("c1").collection("messages").doc("m1"), {{"text", "hi"}});
        batch.update(client->collection("group_chats").doc("c1"), {{"n", 1}});
        // The first two writes could be made on their own; this one has no document to update. The
        // checks after the commit show that m1 was not created and that n is still 0.
        batch.update(client->collection("group_chats").doc("missing"), {{"n", 1}});
        QCOMPARE(failureKind(batch.commit()), CloudError::Kind::NotFound);
        QVERIFY(!await(fixture->engine->collection("group_chats").doc("c1").collection("messages").doc("m1").get()).exists);
        QCOMPARE(await(fixture->engine->collection("group_chats").doc("c1").get()).data.value("n"), Value(0));
    }

    void queriesMatchTheEngine_data()
    {
        // A row holds a function rather than a query, because the same query must be built once on
        // the engine and once on the client.
        QTest::addColumn<std::function<Query(cloud::Documents&)>>("make");
        using Make = std::function<Query(cloud::Documents&)>;
        QTest::newRow("array-contains, limit") << Make([](cloud::Documents& s) {
            return s.collection("groups").whereArrayContains("enrolledUids", "ana").limit(2);
        });
        QTest::newRow("equal") << Make([](cloud::Documents& s) {
            return s.collection("groups").whereEqualTo("tutorUid", "t1");
        });
        QTest::newRow("order desc, limit") << Make([](cloud::Documents& s) {
            return s.collection("groups").orderBy("createdAt", Query::Direction::Descending).limit(3);
        });
        QTest::newRow("less than a time, ordered") << Make([](cloud::Documents& s) {
            return s.collection("groups")
                .whereLessThan("createdAt", cloud::Timestamp(1000, 0))
                .orderBy("createdAt", Query::Direction::Descending);
        });
        QTest::newRow("equal and contains") << Make([](cloud::Documents& s) {
            return s.collection("groups").whereEqualTo("tutorUid", "t1").whereArrayContains("enrolledUids", "ana");
        });
        QTest::newRow("nested field, no match") << Make([](cloud::Documents& s) {
            return s.collection("groups").whereEqualTo("meta.level", 99);
        });
        QTest::newRow("empty collection") << Make([](cloud::Documents& s) { return s.collection("nothing"); });
    }

    void queriesMatchTheEngine()
    {
        QFETCH(std::function<Query(cloud::Documents&)>, make);
        auto groups = fixture->engine->collection("groups");
        for (int i = 0; i < 8; ++i) {
            // Odd numbers get tutor t1, and ana is in the groups whose number is not a multiple of
            // 3. So "equal and contains" fits g1, g5 and g7, and the limit of 2 has g1, g2, g4, g5
            // and g7 to cut from.
            ValueMap data{{"tutorUid", i % 2 ? "t1" : "t2"},
                          {"enrolledUids", i % 3 ? ValueList{"ana", "giorgi"} : ValueList{"giorgi"}},
                          {"meta", ValueMap{{"level", i}}}};
            // Leaves g5 without the field that two rows order by. The times run from 900 in steps
            // of 50, so only g0 (900) and g1 (950) lie below 1000; g2 sits exactly on the bound.
            if (i != 5)
                data.insert("createdAt", cloud::Timestamp(900 + 50 * i, 0));
            await(groups.doc(QStringLiteral("g%1").arg(i)).set(data));
        }
        const cloud::QuerySnapshot expected = await(make(*fixture->engine).get());
        const cloud::QuerySnapshot actual = await(make(*client).get());
        // Must come before the loop: a difference in length ends the test here, so the index below
        // stays inside both lists.
        QCOMPARE(ids(actual), ids(expected));
        for (qsizetype i = 0; i < actual.docs.size(); ++i)
            QCOMPARE(actual.docs[i].data, expected.docs[i].data);
    }

    void theServiceChecksIdentityAndProject_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("project");
        QTest::newRow("no token") << QString() << cloud::localProjectId;
        QTest::newRow("forged token") << QStringLiteral("eyJhbGciOiJIUzI1NiJ9.e30.c2lnbmF0dXJl") << cloud::localProjectId;
        // "(user)" is no token but a mark that the test leaves the signed-in user's real one in
        // place, so the project is all that is wrong.
        QTest::newRow("another project") << QStringLiteral("(user)") << QStringLiteral("someone-else");
    }

    void theServiceChecksIdentityAndProject()
    {
        QFETCH(QString, token);
        QFETCH(QString, project);
        // The client asks for its token through the fixture, which looks at this override at the
        // time of the request.
        if (token != QStringLiteral("(user)"))
            fixture->tokenOverride = [token] { return token; };
        auto other = fixture->client(project);
        QCOMPARE(failureKind(other->collection("users").doc("ana").set({{"a", 1}})), CloudError::Kind::Database);
        // Written out because failureKind takes a task without a result, and a read yields a
        // snapshot.
        try {
            await(other->collection("users").doc("ana").get());
            QFAIL("the read was answered");
        } catch (const CloudError& error) {
            QCOMPARE(error.kind(), CloudError::Kind::Database);
        }
        QVERIFY(!await(fixture->engine->collection("users").doc("ana").get()).exists);
    }
};

QTEST_GUILESS_MAIN(TestGrpcDocuments)
#include "tst_grpc_documents.moc"
