/*
 * Exercises the embedded document store through writes, reads, batches and reopenings, and its
 * text codec directly through encode and decode. Each test or table row gets a new temporary
 * folder, a newly opened store and a manual clock set to one instant, so server timestamps have a
 * known value. The usual path is to write, await the task, sometimes close and reopen the folder,
 * then read back and compare. A folder can be open in one store at a time, which is why a reset
 * precedes the reopenings that should succeed. Failures arrive as CloudError exceptions.
 */
#include "platform/cloud/embedded/document_codec.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "platform/system/clock.h"
#include "tests/cloud/documents/await_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

using namespace cloud;
using test_support::await;

using StoreAction = std::function<void(Documents&)>;
Q_DECLARE_METATYPE(StoreAction)
// Makes a write's fields anew each time it is called, so that a test can hold a copy that
// shares nothing with the one it writes.
using FieldsMaker = std::function<ValueMap()>;
Q_DECLARE_METATYPE(FieldsMaker)
Q_DECLARE_METATYPE(ValueMap)

namespace {

// The time the store's clock shows in every test here.
constexpr qint64 storeNowMs = 1'700'000'000'123;

}  // namespace

// Writes, reads and persistence of the embedded document store.
class TestDocumentStore : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test and every table row. emplace deletes the former folder,
    // on which cleanup() has already closed the store, so no test sees the documents of another.
    void init()
    {
        folder.emplace();
        store = EmbeddedDocuments::open(folder->path());
        // The time is set before the clock is installed. The tests count on it staying at this
        // instant, so that a resolved server timestamp can be compared for exact equality.
        clock.set(QDateTime::fromMSecsSinceEpoch(storeNowMs));
        platform::setClock(&clock);
    }
    void cleanup()
    {
        // The installed pointer refers to a member of this object, so it is withdrawn after each
        // test instead of outliving it.
        platform::setClock(nullptr);
        store.reset();
    }

    void timestampsConvert_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("nanos");
        QTest::addColumn<qint64>("millis");
        QTest::newRow("epoch") << qint64(0) << qint64(0) << 0 << qint64(0);
        // The 456 microseconds become 456'000 nanoseconds after the 123 milliseconds, and the
        // millisecond value drops them: 123'456 microseconds give 123.
        QTest::newRow("microseconds kept") << qint64(1'700'000'000'123'456) << qint64(1'700'000'000) << 123'456'000
                                           << qint64(1'700'000'000'123);
        // One microsecond before the epoch is second -1 plus 999'999'000 nanoseconds: the
        // nanoseconds count upwards from a rounded-down second. Milliseconds round down as well,
        // to -1, where cutting towards zero would give 0.
        QTest::newRow("before the epoch") << qint64(-1) << qint64(-1) << 999'999'000 << qint64(-1);
    }
    void timestampsConvert()
    {
        QFETCH(qint64, micros);
        QFETCH(qint64, seconds);
        QFETCH(int, nanos);
        QFETCH(qint64, millis);
        const Timestamp time = Timestamp::fromMicroseconds(micros);
        QCOMPARE(time.seconds(), seconds);
        QCOMPARE(time.nanoseconds(), nanos);
        QCOMPARE(time.toMilliseconds(), millis);
        QCOMPARE(time.toMicroseconds(), micros);
        // QDateTime holds milliseconds, so this round trip is compared at that precision and not
        // in microseconds.
        QCOMPARE(Timestamp::fromDateTime(time.toDateTime()).toMilliseconds(), millis);
    }

    void everyValueKindSurvivesReopening()
    {
        const ValueMap data{
            {"null", Value()},
            {"flag", true},
            {"int", qint64(1) << 60},
            {"wholeDouble", 1.0},
            {"nan", std::numeric_limits<double>::quiet_NaN()},
            {"inf", -std::numeric_limits<double>::infinity()},
            {"text", QStringLiteral("ქართული \"quoted\"")},
            {"time", Timestamp::fromMicroseconds(1'700'000'000'123'456)},
            {"list", ValueList{1, "two", ValueMap{{"three", 3.5}}}},
            // Keys that look like the stored form's own tags stay plain keys.
            {"map", ValueMap{{"m", ValueMap{}}, {"ts", ValueList{1, 2}}, {"d", "nan"}}},
        };
        await(store->collection("kinds").doc("all").set(data));
        // Reopening drops what the first store held in memory, so the values below have to come
        // from disk.
        store.reset();
        store = EmbeddedDocuments::open(folder->path());

        const DocumentSnapshot read = await(store->collection("kinds").doc("all").get());
        QVERIFY(read.exists);
        QCOMPARE(read.data.size(), data.size());
        // 2^60 is a power of two and a double holds it exactly, so the number alone would not
        // reveal a detour through double; the kind is checked too.
        QVERIFY(read.get("int").isInteger());
        QCOMPARE(read.get("int").toInteger(), qint64(1) << 60);
        QVERIFY(read.get("wholeDouble").isDouble());
        // NaN never equals itself, so it is tested by isnan and kept out of the comparison loop
        // below.
        QVERIFY(std::isnan(read.get("nan").toDouble()));
        // contains tells a stored null from a field that was lost.
        QVERIFY(read.get("null").isNull() && read.contains("null"));
        for (const QString& key : {"flag", "inf", "text", "time", "list", "map"})
            QVERIFY2(read.data.value(key) == data.value(key), qPrintable(key));
        QCOMPARE(read.get("time").toTimestamp().nanoseconds(), 123'456'000);
    }

    // The stored text is written by hand: values whose spelling is delicate must read
    // back as the same kind and the same value (a whole double must stay a double).
    void storedTextReadsBackAsWritten_data()
    {
        QTest::addColumn<Value>("value");
        QTest::newRow("quotes, backslash, control characters")
            << Value(QStringLiteral("a\"b\\c\n\t\x01\x1f\x7f/"));
        QTest::newRow("only control characters, the longest spelling") << Value(QString(64, QChar(0x01)));
        QTest::newRow("other scripts after ASCII") << Value(QStringLiteral("abc ქართული 😀 \"x\" \n"));
        QTest::newRow("escapes and other scripts after long plain runs")
            << Value(QStringLiteral("a plain run of text, then\n\"quoted\" and a backslash \\ then ქართული 😀"));
        // The magnitude of this value is one more than the largest qint64, so a reader can't build
        // it as a positive qint64 and then negate it.
        QTest::newRow("smallest integer") << Value(std::numeric_limits<qint64>::min());
        QTest::newRow("largest integer") << Value(std::numeric_limits<qint64>::max());
        QTest::newRow("whole double") << Value(1.0);
        // This lies beyond the range of qint64, so the whole number can't pass through an integer
        // on its way back.
        QTest::newRow("large whole double") << Value(1e21);
        QTest::newRow("tenth") << Value(0.1);
        QTest::newRow("largest double") << Value(std::numeric_limits<double>::max());
        QTest::newRow("smallest subnormal") << Value(std::numeric_limits<double>::denorm_min());
        // -0.0 == 0.0 holds, so a lost sign shows up in the signbit comparison of the test and not
        // in the plain one.
        QTest::newRow("negative zero") << Value(-0.0);
        QTest::newRow("time before the epoch") << Value(Timestamp(-62'135'596'800, 999'999'999));
        // The codec takes an empty key, which the store's own write check rejects as an invalid
        // argument.
        QTest::newRow("nested lists and maps")
            << Value(ValueMap{{"", ValueList{ValueMap{{"k\"", 2.5}}, Value(), false}}, {"e", ValueMap{}}});
    }
    void storedTextReadsBackAsWritten()
    {
        QFETCH(Value, value);
        const ValueMap read = decodeDocument(encodeDocument({{"v", value}}));
        QCOMPARE(read.size(), 1);
        // The kind is compared apart from the value, so a whole double that came back as an
        // integer fails whatever == makes of the pair.
        QCOMPARE(read.value("v").type(), value.type());
        QVERIFY(read.value("v") == value);
        if (value.isDouble())
            QCOMPARE(std::signbit(read.value("v").toDouble()), std::signbit(value.toDouble()));
    }

    // Stored texts spelled in ways JSON allows that the store itself does not write (escapes
    // of every kind, blanks between tokens, a key twice, keys out of order) read as the same
    // values; one reader shares the names of several documents without mixing their values.
    void storedTextSpelledOtherwiseReadsTheSame_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<Value>("value");
        QTest::newRow("every escape")
            << QByteArray("{\"m\":{\"v\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\\u10D0\\ud83d\\ude00\"}}")
            << Value(QStringLiteral("\"\\/\b\f\n\r\tAéა😀"));
        QTest::newRow("UTF-8 of two, three and four bytes")
            << QByteArray("{\"m\":{\"v\":\"\xc3\xa9\xe1\x83\x90\xf0\x9f\x98\x80\"}}") << Value(QStringLiteral("éა😀"));
        // The map tagged ts becomes Timestamp(2, 3), 1 stays an integer, and -0.5e1 is the double
        // -5.0 even though its value is whole.
        QTest::newRow("blanks between tokens")
            << QByteArray(" {\"m\" :\n{ \"v\" :\t[ 1 , { \"ts\" : [ 2 , 3 ] } , -0.5e1 ] } }\r\n")
            << Value(ValueList{1, Timestamp(2, 3), -5.0});
        QTest::newRow("a key twice keeps the last") << QByteArray(R"({"m":{"v":1,"v":2}})") << Value(2);
        // The outer m wraps the document and the second one marks v as a map; the innermost m is
        // an ordinary key with the value 3.
        QTest::newRow("keys out of order")
            << QByteArray(R"({"m":{"v":{"m":{"z":1,"a":2,"m":3}}}})") << Value(ValueMap{{"a", 2}, {"m", 3}, {"z", 1}});
        QTest::newRow("escaped key") << QByteArray("{\"m\":{\"\\u0076\":true}}") << Value(true);
    }
    void storedTextSpelledOtherwiseReadsTheSame()
    {
        QFETCH(QByteArray, stored);
        QFETCH(Value, value);
        QCOMPARE(decodeDocument(stored.toStdString()), (ValueMap{{"v", value}}));

        // One reader handles both documents. The first result is checked after the second read, so
        // a reader that reused its values would be noticed, and w from the first must not appear
        // in the second.
        DocumentReader reader;
        const ValueMap first = reader.read(R"({"m":{"v":"first","w":1}})");
        const ValueMap read = reader.read(stored.toStdString());
        QCOMPARE(read, (ValueMap{{"v", value}}));
        QCOMPARE(first, (ValueMap{{"v", "first"}, {"w", 1}}));
    }

    // A reopened store decodes a document only when it is used, and its indexes take the
    // one field they need from the stored text: every query must answer as it did before
    // the store was closed (nested and escaped keys, fields missing or not maps on the way),
    // and a write to a document not read yet must move it in those indexes.
    void reopenedDocumentsAnswerQueriesAsBefore()
    {
        const QString oddKey = QStringLiteral("é\"k");
        WriteBatch batch = store->batch();
        for (int i = 0; i < 40; ++i) {
            // The remainders spread the cases: i % 5 == 1 stores a string in place of the meta
            // map, i % 5 == 2 leaves meta out, and the rest get a map with a rank, an odd key and
            // a nested list. For i = 3 the rank is 100 - 6 + 3 = 97.
            ValueMap fields{{"n", i}, {"tags", ValueList{i % 3, QStringLiteral("t%1").arg(i % 4)}}};
            if (i % 5 == 1)
                fields.insert("meta", QStringLiteral("not a map"));
            else if (i % 5 != 2)
                fields.insert("meta", ValueMap{{"rank", 100 - 2 * i + (i % 7)}, {oddKey, i % 2 == 0}, {"deep", ValueMap{{"x", ValueList{}}}}});
            // Padding to two digits makes id order the same as number order: d02 comes before d10.
            batch.set(store->collection("things").doc(QStringLiteral("d%1").arg(i, 2, 10, QChar('0'))), fields);
        }
        await(batch.commit());
        // Looks the collection up anew at each call, because store points to another object after
        // a reopening. An answer joins id and n, so the decoded field is compared along with the
        // selection and its order.
        const auto answers = [this] {
            const CollectionReference things = store->collection("things");
            const QList<Query> queries = {
                things.whereEqualTo("meta.é\"k", true),
                things.whereArrayContains("tags", "t2").limit(4),
                things.whereArrayContains("tags", 1),
                things.orderBy("meta.rank", Query::Direction::Descending).limit(5),
                things.orderBy("n").whereLessThan("n", 7),
                things.whereEqualTo("meta.deep.x", ValueList{}),
            };
            QList<QStringList> all;
            for (const Query& query : queries) {
                QStringList ids;
                for (const DocumentSnapshot& document : await(query.get()).docs)
                    ids.append(document.id + QLatin1Char('=') + QString::number(document.get("n").toInteger()));
                all.append(ids);
            }
            return all;
        };
        const QList<QStringList> expected = answers();
        QCOMPARE(expected.size(), 6);
        // Without this, a query that found nothing both before and after the reopening would pass
        // as equal.
        QVERIFY(std::none_of(expected.cbegin(), expected.cend(), [](const QStringList& ids) { return ids.isEmpty(); }));
        store.reset();
        store = EmbeddedDocuments::open(folder->path());
        QCOMPARE(answers(), expected);

        // Documents not read since the reopening, moved in an order and out of a filter.
        store.reset();
        store = EmbeddedDocuments::open(folder->path());
        const CollectionReference reopened = store->collection("things");
        QCOMPARE(await(reopened.orderBy("meta.rank", Query::Direction::Descending).limit(1).get()).docs.first().id,
                 QStringLiteral("d00"));
        // Both rank and n are queried before the update, so that the write meets indexes already
        // in use and has to move its entries in them.
        QVERIFY(!await(reopened.whereEqualTo("n", 38).get()).docs.isEmpty());
        // d38 starts at rank 100 - 76 + 3 = 27, behind d00 at 100; 1000 brings it to the front,
        // and n = -1 takes it out of the filter on 38. The dotted path changes rank and keeps the
        // rest of meta.
        await(reopened.doc("d38").update({{"meta.rank", 1000}, {"n", -1}}));
        QCOMPARE(await(reopened.orderBy("meta.rank", Query::Direction::Descending).limit(1).get()).docs.first().id,
                 QStringLiteral("d38"));
        QVERIFY(await(reopened.whereEqualTo("n", 38).get()).docs.isEmpty());
        QCOMPARE(await(reopened.whereEqualTo("n", -1).get()).docs.first().id, QStringLiteral("d38"));
    }

    // Collections are read from disk when first used: each must come back with exactly its
    // own documents, not those of a sub-collection or of a collection whose name it starts.
    void reopenedCollectionsHoldOnlyTheirOwnDocuments()
    {
        // The names overlap: a starts ab, and 1 starts 10. Document 10 is never written itself,
        // though its sub-collection holds a document, so it must neither be listed in a nor be
        // found by its path.
        await(store->batch()
                  .set(store->collection("a").doc("1"), {{"n", 1}})
                  .set(store->collection("a").doc("2"), {{"n", 2}})
                  .set(store->collection("a").doc("1").collection("sub").doc("s"), {{"n", 3}})
                  .set(store->collection("a").doc("10").collection("sub").doc("t"), {{"n", 4}})
                  .set(store->collection("ab").doc("3"), {{"n", 5}})
                  .commit());
        store.reset();
        store = EmbeddedDocuments::open(folder->path());

        const auto idsOf = [](const QuerySnapshot& snapshot) {
            QStringList ids;
            for (const DocumentSnapshot& doc : snapshot.docs)
                ids.append(doc.id);
            return ids;
        };
        QCOMPARE(await(store->collection("a").doc("1").get()).data.value("n"), Value(1));
        QCOMPARE(idsOf(await(store->collection("a").get())), (QStringList{"1", "2"}));
        QCOMPARE(idsOf(await(store->collection("a").doc("1").collection("sub").get())), QStringList{"s"});
        QCOMPARE(idsOf(await(store->collection("a").doc("10").collection("sub").get())), QStringList{"t"});
        QCOMPARE(idsOf(await(store->collection("ab").get())), QStringList{"3"});
        QVERIFY(!await(store->collection("a").doc("10").get()).exists);

        // A write to a collection not read yet keeps what was stored in it.
        await(store->collection("ab").doc("4").set({{"n", 6}}));
        store.reset();
        store = EmbeddedDocuments::open(folder->path());
        // This store has not read ab when 5 is written, so the query after it has to combine 3 and
        // 4 from disk with the new document.
        await(store->collection("ab").doc("5").set({{"n", 7}}));
        QCOMPARE(idsOf(await(store->collection("ab").get())), (QStringList{"3", "4", "5"}));
    }

    // A reopened store may read collections on a thread of its own, with the order its
    // first queries ask for; queries see what is stored, with writes made while the reading
    // runs, whichever of them comes first.
    void preloadedCollectionsHoldWhatIsStored_data()
    {
        QTest::addColumn<bool>("writeAtOnce");
        QTest::newRow("read, then written") << false;
        QTest::newRow("written while it is read") << true;
    }
    void preloadedCollectionsHoldWhatIsStored()
    {
        QFETCH(bool, writeAtOnce);
        constexpr int count = 300;
        for (int i = 0; i < count; ++i) {
            await(store->collection("groups").doc(QStringLiteral("g%1").arg(i)).set({{"n", i}}));
            await(store->collection("lessons").doc(QStringLiteral("l%1").arg(i)).set({{"n", i}}));
        }
        await(store->collection("groups").doc("g1").collection("members").doc("m").set({{"n", 1}}));
        store.reset();
        store = EmbeddedDocuments::open(folder->path());

        // Names the collections to read ahead and, for lessons, the field its queries will order
        // by. The collection called none has no documents and must come back empty.
        store->preload({{"groups", {}}, {"lessons", {"n"}}, {"none", {}}});
        // Both writes overwrite an existing document, so the counts stay at 300 whether they land
        // during or after the reading. l0 goes from the lowest n to the highest, 1000.
        const auto writeBoth = [this] {
            await(store->collection("groups").doc("g0").set({{"n", -1}}));
            await(store->collection("lessons").doc("l0").set({{"n", 1000}}));
        };
        // Nothing has waited for the preload at this point, so what it reads from disk must not
        // replace the newer values.
        if (writeAtOnce)
            writeBoth();
        QCOMPARE(await(store->collection("lessons").get()).docs.size(), count);
        if (!writeAtOnce)
            writeBoth();
        const QuerySnapshot newest =
            await(store->collection("lessons").orderBy("n", Query::Direction::Descending).limit(3).get());
        QStringList newestIds;
        for (const DocumentSnapshot& lesson : newest.docs)
            newestIds.append(lesson.id);
        QCOMPARE(newestIds, (QStringList{"l0", "l299", "l298"}));
        const QuerySnapshot groups = await(store->collection("groups").get());
        QCOMPARE(groups.docs.size(), count);
        QCOMPARE(await(store->collection("groups").doc("g0").get()).get("n").toInteger(), -1);
        QCOMPARE(await(store->collection("groups").doc("g299").get()).get("n").toInteger(), 299);
        QVERIFY(await(store->collection("none").get()).docs.isEmpty());
        QCOMPARE(await(store->collection("groups").doc("g1").collection("members").get()).docs.size(), 1);
    }

    void setReplacesAndMergeMergesDeeply()
    {
        const DocumentReference user = store->collection("users").doc("u1");
        await(user.set({{"email", "a@x.ge"}, {"prefs", ValueMap{{"lang", "ka"}, {"theme", "dark"}}}}));
        // With merge, maps are joined key by key: lang is replaced, theme beside it stays, and
        // email, which is not mentioned, stays too.
        await(user.set({{"prefs", ValueMap{{"lang", "en"}}}, {"role", "tutor"}}, {.merge = true}));
        DocumentSnapshot read = await(user.get());
        QCOMPARE(read.get("email").toString(), QStringLiteral("a@x.ge"));
        QCOMPARE(read.get("prefs.lang").toString(), QStringLiteral("en"));
        QCOMPARE(read.get("prefs.theme").toString(), QStringLiteral("dark"));
        QCOMPARE(read.get("role").toString(), QStringLiteral("tutor"));

        await(user.set({{"role", "student"}}));
        read = await(user.get());
        QCOMPARE(read.data, (ValueMap{{"role", "student"}}));
        QVERIFY(!await(store->collection("users").doc("nobody").get()).exists);
    }

    void updateFollowsDottedPathsAndReplacesNestedMaps()
    {
        const DocumentReference chat = store->collection("group_chats").doc("c1");
        await(chat.set({{"lastReads", ValueMap{{"u1", 1}}}, {"lastMessage", ValueMap{{"text", "hi"}, {"at", 5}}},
                        {"note", "flat"}}));
        // Three rules in one write: a dotted path adds u2 beside u1, a plain key replaces the
        // whole lastMessage map so that its at is gone, and a path through the string note turns
        // it into a map holding deeper.
        await(chat.update({{"lastReads.u2", Value::serverTimestamp()},
                           {"lastMessage", ValueMap{{"text", "new"}}},
                           {"note.deeper", true}}));
        const DocumentSnapshot read = await(chat.get());
        QCOMPARE(read.get("lastReads.u1").toInteger(), qint64(1));
        QCOMPARE(read.get("lastReads.u2").toTimestamp(), Timestamp::fromDateTime(clock.now()));
        QCOMPARE(read.get("lastMessage").toMap(), (ValueMap{{"text", "new"}}));
        QCOMPARE(read.get("note.deeper").toBool(), true);
    }

    void updateOfMissingDocumentFailsAndCreatesNothing()
    {
        const DocumentReference missing = store->collection("notifications").doc("n1");
        try {
            // arrayUnion can start from an absent field, but not from an absent document: update
            // demands that the document exists.
            await(missing.update({{"readUids", Value::arrayUnion({"u1"})}}));
            QFAIL("the update succeeded");
        } catch (const CloudError& error) {
            QCOMPARE(error.kind(), CloudError::Kind::NotFound);
            QVERIFY(error.message().contains("notifications/n1"));
        }
        QVERIFY(!await(missing.get()).exists);
    }

    void arrayUnionAddsOnlyAbsentElements()
    {
        const DocumentReference note = store->collection("notifications").doc("n1");
        await(note.set({{"readUids", ValueList{"u1", 2}}}));
        // u1 and 2.0 count as present, the latter because it equals the stored 2, and the repeated
        // u2 is added once. Existing elements keep their places.
        await(note.update({{"readUids", Value::arrayUnion({"u2", "u1", 2.0, "u2"})}}));
        QCOMPARE(await(note.get()).get("readUids").toList(), (ValueList{"u1", 2, "u2"}));

        // fresh does not exist yet, so its union starts from an empty list, while readUids gains
        // u3 at the end of the stored one.
        await(note.set({{"fresh", Value::arrayUnion({"a"})}, {"readUids", Value::arrayUnion({"u3"})}}, {.merge = true}));
        const DocumentSnapshot read = await(note.get());
        QCOMPARE(read.get("fresh").toList(), (ValueList{"a"}));
        QCOMPARE(read.get("readUids").toList(), (ValueList{"u1", 2, "u2", "u3"}));
    }

    void addAndAutoIdsGiveFreshDocuments()
    {
        const CollectionReference logs = store->collection("livekit-log").doc("room-1").collection("logs");
        const DocumentReference added = await(logs.add({{"type", "event"}}));
        QCOMPARE(added.id().size(), 20);
        QCOMPARE(added.path(), QStringLiteral("livekit-log/room-1/logs/") + added.id());
        QCOMPARE(await(added.get()).get("type").toString(), QStringLiteral("event"));
        // doc() without a name makes up a new id for each call and writes nothing, so reading such
        // a reference finds no document.
        QVERIFY(logs.doc().id() != logs.doc().id());
        QVERIFY(!await(logs.doc().get()).exists);
    }

    void batchAppliesAllOrNothing_data()
    {
        QTest::addColumn<bool>("badFieldPath");
        QTest::newRow("update of a missing document") << false;
        QTest::newRow("invalid field path") << true;
    }
    void batchAppliesAllOrNothing()
    {
        const DocumentReference message = store->collection("group_chats").doc("c1").collection("messages").doc();
        const DocumentReference chat = store->collection("group_chats").doc("c1");
        WriteBatch batch = store->batch();
        // This write is valid and comes first in the batch, so it is the one that must leave no
        // trace when the next one fails.
        batch.set(message, {{"text", "hello"}, {"createdAt", Value::serverTimestamp()}});
        QFETCH(bool, badFieldPath);
        if (badFieldPath) {
            // The chat exists in this case, so the failure has to come from the empty segment
            // between the two dots and not from a missing document.
            await(chat.set({{"memberUids", ValueList{"u1"}}}));
            batch.update(chat, {{"lastReads..u1", Value::serverTimestamp()}});
        } else {
            batch.update(chat, {{"lastReads.u1", Value::serverTimestamp()}});
        }
        // Building the batch above is outside the check, so even a malformed path has to be
        // reported by the commit.
        QVERIFY_THROWS_EXCEPTION(CloudError, await(batch.commit()));

        store.reset();
        store = EmbeddedDocuments::open(folder->path());
        const CollectionReference messages = store->collection("group_chats").doc("c1").collection("messages");
        QVERIFY(await(messages.get()).isEmpty());
        QVERIFY(!await(store->collection("group_chats").doc("c1").get()).get("lastReads").isMap());
    }

    void batchWritesEveryDocument()
    {
        const DocumentReference chat = store->collection("group_chats").doc("c1");
        await(chat.set({{"memberUids", ValueList{"u1"}}}));
        const DocumentReference message = chat.collection("messages").doc();
        // The clock stands still, so the three timestamps, spread over two documents and a nested
        // map, must resolve to one and the same time.
        await(store->batch()
                  .set(message, {{"text", "hi"}, {"createdAt", Value::serverTimestamp()}})
                  .update(chat, {{"lastMessage", ValueMap{{"text", "hi"}, {"at", Value::serverTimestamp()}}},
                                 {"lastReads.u1", Value::serverTimestamp()}})
                  .commit());
        const Timestamp now = Timestamp::fromDateTime(clock.now());
        QCOMPARE(await(message.get()).get("createdAt").toTimestamp(), now);
        const DocumentSnapshot read = await(chat.get());
        QCOMPARE(read.get("lastMessage.at").toTimestamp(), now);
        QCOMPARE(read.get("lastReads.u1").toTimestamp(), now);
    }

    // A write's sentinels are resolved in a copy of the maps that hold them: what is stored
    // has the server's time (or the union) in their place and every plain value beside them,
    // and the fields the writer handed over still hold the sentinels.
    void sentinelsAreResolvedInPlaceOfThemAndTheWritersFieldsStay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<ValueMap>("existing");
        QTest::addColumn<FieldsMaker>("written");
        QTest::addColumn<ValueMap>("expected");
        // Qt Test runs the data slot before init() sets the clock, so the expected time comes from
        // the constant.
        const Timestamp now = Timestamp::fromMilliseconds(storeNowMs);
        QTest::newRow("set, a time two maps deep beside plain values")
            << "set" << ValueMap()
            << FieldsMaker([] {
                   return ValueMap{{"a", ValueMap{{"b", ValueMap{{"at", Value::serverTimestamp()}, {"keep", 1}}}, {"c", "x"}}},
                                   {"plain", ValueMap{{"p", true}}},
                                   {"top", Value::serverTimestamp()}};
               })
            << ValueMap{{"a", ValueMap{{"b", ValueMap{{"at", now}, {"keep", 1}}}, {"c", "x"}}},
                        {"plain", ValueMap{{"p", true}}},
                        {"top", now}};
        QTest::newRow("set without sentinels")
            << "set" << ValueMap() << FieldsMaker([] { return ValueMap{{"m", ValueMap{{"x", 1}}}, {"s", "t"}}; })
            << ValueMap{{"m", ValueMap{{"x", 1}}}, {"s", "t"}};
        QTest::newRow("set, a union in a map")
            << "set" << ValueMap()
            << FieldsMaker([] { return ValueMap{{"m", ValueMap{{"k", 2}, {"tags", Value::arrayUnion({"a", "b", "a"})}}}}; })
            << ValueMap{{"m", ValueMap{{"k", 2}, {"tags", ValueList{"a", "b"}}}}};
        QTest::newRow("merge, a time into a kept map")
            << "merge" << ValueMap{{"m", ValueMap{{"at", 5}, {"old", 1}}}, {"other", "o"}}
            << FieldsMaker([] { return ValueMap{{"m", ValueMap{{"at", Value::serverTimestamp()}}}}; })
            << ValueMap{{"m", ValueMap{{"at", now}, {"old", 1}}}, {"other", "o"}};
        QTest::newRow("update, a map with a time and a dotted path")
            << "update" << ValueMap{{"lastMessage", ValueMap{{"text", "a"}}}, {"lastReads", ValueMap{{"u1", 1}}}}
            << FieldsMaker([] {
                   return ValueMap{{"lastMessage", ValueMap{{"at", Value::serverTimestamp()}, {"text", "b"}}},
                                   {"lastReads.u2", Value::serverTimestamp()}};
               })
            << ValueMap{{"lastMessage", ValueMap{{"at", now}, {"text", "b"}}},
                        {"lastReads", ValueMap{{"u1", 1}, {"u2", now}}}};
    }
    void sentinelsAreResolvedInPlaceOfThemAndTheWritersFieldsStay()
    {
        QFETCH(QString, kind);
        QFETCH(ValueMap, existing);
        QFETCH(FieldsMaker, written);
        QFETCH(ValueMap, expected);
        const DocumentReference document = store->collection("a").doc("b");
        if (!existing.isEmpty())
            await(document.set(existing));
        const ValueMap fields = written();
        if (kind == "update")
            await(document.update(fields));
        else
            await(document.set(fields, {.merge = kind == "merge"}));
        QCOMPARE(await(document.get()).data, expected);
        // written() builds the fields a second time; a sentinel resolved inside the caller's own
        // map would make the two differ.
        QCOMPARE(fields, written());
    }

    void invalidInputIsRejected_data()
    {
        QTest::addColumn<StoreAction>("action");
        const auto row = [](const char* name, StoreAction action) { QTest::newRow(name) << action; };
        row("empty collection", [](Documents& d) { d.collection(""); });
        row("slash in a segment", [](Documents& d) { d.collection("users").doc("a/b"); });
        row("dot segment", [](Documents& d) { d.collection("."); });
        row("dot-dot segment", [](Documents& d) { d.collection("users").doc(".."); });
        row("reserved id", [](Documents& d) { d.collection("users").doc("__x__"); });
        // The document is created first, because an update of an absent one reports NotFound and
        // the test expects InvalidArgument. The next two rows do the same.
        row("empty field path", [](Documents& d) { await(d.collection("a").doc("b").set({{"x", 1}})), await(d.collection("a").doc("b").update({{"", 1}})); });
        row("trailing dot", [](Documents& d) { await(d.collection("a").doc("b").set({{"x", 1}})), await(d.collection("a").doc("b").update({{"x.", 1}})); });
        // x and x.y address overlapping places, so the outcome would depend on which of the two
        // was applied last.
        row("overlapping paths", [](Documents& d) { await(d.collection("a").doc("b").set({{"x", 1}})), await(d.collection("a").doc("b").update({{"x", 1}, {"x.y", 2}})); });
        row("empty key", [](Documents& d) { await(d.collection("a").doc("b").set({{"m", ValueMap{{"", 1}}}})); });
        row("timestamp inside a list", [](Documents& d) { await(d.collection("a").doc("b").set({{"l", ValueList{Value::serverTimestamp()}}})); });
        row("list inside a list", [](Documents& d) { await(d.collection("a").doc("b").set({{"l", ValueList{ValueList{1}}}})); });
        // Nothing is fetched in this row or in the rows after it, so the error has to be thrown
        // while the query is being built.
        row("query with a sentinel", [](Documents& d) { d.collection("a").whereEqualTo("x", Value::serverTimestamp()); });
        row("less than null", [](Documents& d) { d.collection("a").whereLessThan("x", Value()); });
        row("contains a list", [](Documents& d) { d.collection("a").whereArrayContains("x", ValueList{1}); });
        row("zero limit", [](Documents& d) { d.collection("a").limit(0); });
        row("second order", [](Documents& d) { d.collection("a").orderBy("x").orderBy("y"); });
        // A range on x already orders the result by x, so ordering by y is refused.
        row("order off the range field", [](Documents& d) { d.collection("a").whereLessThan("x", 1).orderBy("y"); });
        row("bad field in a filter", [](Documents& d) { d.collection("a").whereEqualTo("a..b", 1); });
    }
    void invalidInputIsRejected()
    {
        QFETCH(StoreAction, action);
        try {
            action(*store);
            QFAIL("accepted");
        } catch (const CloudError& error) {
            QCOMPARE(error.kind(), CloudError::Kind::InvalidArgument);
            QCOMPARE(error.kindName(), QStringLiteral("invalid-argument"));
            QVERIFY(!error.message().isEmpty());
        }
    }

    void unusableFolderIsReportedByName_data()
    {
        QTest::addColumn<bool>("corrupt");
        QTest::newRow("corrupt") << true;
        QTest::newRow("locked by another user") << false;
    }
    void unusableFolderIsReportedByName()
    {
        QFETCH(bool, corrupt);
        await(store->collection("a").doc("b").set({{"x", 1}}));
        if (corrupt) {
            // The store lets go of its files before one is overwritten. WriteOnly empties CURRENT,
            // and leaving the block closes it, so the garbage is written out before the open
            // below.
            store.reset();
            QFile current(folder->filePath("documents/CURRENT"));
            QVERIFY(current.open(QIODevice::WriteOnly));
            current.write("garbage");
        }
        // In the locked case the store from init() is still open, so this second open on the same
        // folder must fail.
        try {
            EmbeddedDocuments::open(folder->path());
            QFAIL("opened");
        } catch (const CloudError& error) {
            QCOMPARE(error.kind(), CloudError::Kind::Database);
            QVERIFY2(error.message().contains(folder->filePath("documents")), qPrintable(error.message()));
        }
    }

private:
    // optional allows a new directory for each test through emplace. The store is declared after
    // it and so is destroyed before it.
    std::optional<QTemporaryDir> folder;
    std::unique_ptr<EmbeddedDocuments> store;
    platform::ManualClock clock{QDateTime()};
};

// Runs the slots under a core application, which is enough here because nothing needs a window
// system.
QTEST_GUILESS_MAIN(TestDocumentStore)
#include "tst_document_store.moc"
