// A document store damaged on disk is reported as corrupt when read, never crashes its
// reader; and no write can store what a read would refuse.
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/embedded/document_codec.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "tests/cloud/documents/await_task.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <leveldb/db.h>

using namespace cloud;
using test_support::await;

// Value serves as a column type in the write test's table, and QTest keeps column values by
// meta-type.
Q_DECLARE_METATYPE(cloud::Value)

namespace {

// Writes `depth` copies of `open`, then `inner`, then `depth` copies of `close`: nested(2, "[",
// "]", "1") gives [[1]]. A depth of zero gives `inner` alone.
std::string nested(int depth, const std::string& open, const std::string& close, const std::string& inner)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// A document whose field "v" holds `value` in the stored form.
QByteArray document(const std::string& value)
{
    // The two braces at the end close the document and its "m" map, so document("01") gives
    // {"m":{"v":01}}. `value` is pasted in unchecked, which lets a row plant text that no JSON
    // writer would produce.
    return QByteArray::fromStdString(R"({"m":{"v":)" + value + "}}");
}

// Maps in the field "v" (at depth 1), nested until a null at `deepest`.
std::string nestedMaps(int deepest)
{
    // The field "v" itself counts as depth 1, so one map fewer than `deepest` is needed:
    // nestedMaps(3) wraps the null in two maps, at depths 1 and 2, and leaves it at depth 3.
    return nested(deepest - 1, R"({"m":{"x":)", "}}", "null");
}

// The value for the field "v" whose innermost null lies at `deepest`.
Value nestedValue(int deepest)
{
    // Built from the inside out, starting from a default Value as the null. The loop starts at 1
    // so that depths agree with nestedMaps(): a `deepest` of 3 wraps twice, a `deepest` of 1 not
    // at all.
    Value value;
    for (int i = 1; i < deepest; ++i)
        value = ValueMap{{QStringLiteral("x"), value}};
    return value;
}

}  // namespace

// The tests damage a store by writing raw bytes through LevelDB, behind the back of
// EmbeddedDocuments. LevelDB locks an open database, so each handle must be closed before the next
// one opens the same folder; the inner scopes see to that.
class TestDamagedStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the raw bytes of one document and whether reading it must fail. The rows
    // marked false sit at the limits or mix the kinds of value, so that a decoder which refuses
    // too much fails as well.
    void damagedDocumentsAreReportedCorrupt_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("corrupt");
        // The nanoseconds make one whole second; carrying it into seconds that already stand at
        // the largest signed 64-bit number would overflow.
        QTest::newRow("time stamp whose normalisation overflows")
            << document(R"({"ts":[9223372036854775807,1000000000]})") << true;
        // 253402300799 is the last second of the year 9999, so this is one second too late. The
        // last row of the table holds the accepted limits.
        QTest::newRow("time stamp after the year 9999") << document(R"({"ts":[253402300800,0]})") << true;
        QTest::newRow("time stamp before the year 1") << document(R"({"ts":[-62135596801,0]})") << true;
        // A full second of nanoseconds belongs in the seconds part; the largest accepted value is
        // 999999999.
        QTest::newRow("nanoseconds not normalised") << document(R"({"ts":[0,1000000000]})") << true;
        QTest::newRow("negative nanoseconds") << document(R"({"ts":[0,-1]})") << true;
        // This is 2^64 - 1, which fits an unsigned 64-bit number but not the signed one that
        // seconds need.
        QTest::newRow("seconds beyond 64 bits") << document(R"({"ts":[18446744073709551615,0]})") << true;
        // A decoder that recursed without a limit could run out of stack here, which would end the
        // test program instead of failing a row.
        QTest::newRow("lists 30,000 deep") << document(nested(30'000, "[", "]", "1")) << true;
        QTest::newRow("maps 30,000 deep") << document(nestedMaps(30'000)) << true;
        // This row and the next fix the cap from both sides: a null at maxValueDepth is read, one
        // level deeper is refused.
        QTest::newRow("maps one past the cap") << document(nestedMaps(maxValueDepth + 1)) << true;
        QTest::newRow("maps up to the cap") << document(nestedMaps(maxValueDepth)) << false;
        // An object in the stored form has exactly one member, whose name is the tag that tells
        // its type. This row and the three after it break that rule in turn.
        QTest::newRow("tagged object of two members") << document(R"({"m":{},"ts":[0,0]})") << true;
        // A parser that keeps just the last of two equal keys would see a valid map here, so the
        // repetition has to be noticed while parsing.
        QTest::newRow("tag twice") << document(R"({"m":{},"m":{}})") << true;
        QTest::newRow("object without a tag") << document("{}") << true;
        QTest::newRow("unknown tag") << document(R"({"x":1})") << true;
        QTest::newRow("map tag on a list") << document(R"({"m":[]})") << true;
        QTest::newRow("time stamp of three parts") << document(R"({"ts":[0,0,0]})") << true;
        QTest::newRow("time stamp of one part") << document(R"({"ts":[0]})") << true;
        QTest::newRow("time stamp with a fraction") << document(R"({"ts":[0.5,0]})") << true;
        QTest::newRow("time stamp holding a list") << document(R"({"ts":[[0],0]})") << true;
        QTest::newRow("time stamp as an object") << document(R"({"ts":{"m":{}}})") << true;
        // The "d" tag is for doubles that JSON cannot write as numbers, such as "-inf" in the row
        // of every kind; a finite one stands as a plain number, like 2.5 there.
        QTest::newRow("double tag on an ordinary text") << document(R"({"d":"1.5"})") << true;
        QTest::newRow("integer beyond 64 bits") << document("18446744073709551615") << true;
        QTest::newRow("text after the document") << QByteArray(R"({"m":{}} 1)") << true;
        QTest::newRow("cut short") << QByteArray(R"({"m":{"v":[1,)") << true;
        // Lists and time stamps are valid as values, but the outermost value of a document must be
        // a map.
        QTest::newRow("document that is a list") << QByteArray("[]") << true;
        QTest::newRow("document that is a time stamp") << QByteArray(R"({"ts":[0,0]})") << true;
        QTest::newRow("UTF-8 continuation byte alone") << document("\"a\x80\"") << true;
        // The two bytes would decode to U+002F, the slash, which has a one-byte form; UTF-8 allows
        // just the shortest.
        QTest::newRow("UTF-8 spelled longer than it needs") << document("\"\xc0\xaf\"") << true;
        // The bytes spell U+D800, which is half of a UTF-16 pair and no character by itself.
        QTest::newRow("UTF-8 of a surrogate") << document("\"\xed\xa0\x80\"") << true;
        // The bytes would decode to U+110000, one past the last code point.
        QTest::newRow("UTF-8 beyond U+10FFFF") << document("\"\xf4\x90\x80\x80\"") << true;
        // The first byte announces three, but the closing quote stands where the third should be.
        // A decoder that skipped ahead by the announced length would swallow the quote.
        QTest::newRow("UTF-8 cut by the closing quote") << document("\"\xe1\x83\"") << true;
        // The doubled backslash leaves a JSON escape in the stored text, so this row and the next
        // four test the unescaping, not the UTF-8 check.
        QTest::newRow("high surrogate alone") << document("\"\\ud83d\"") << true;
        QTest::newRow("high surrogate before a letter") << document("\"\\ud83dx\"") << true;
        QTest::newRow("low surrogate alone") << document("\"\\ude00\"") << true;
        QTest::newRow("unknown escape") << document("\"\\x41\"") << true;
        QTest::newRow("escape cut short") << document("\"\\u00\"") << true;
        QTest::newRow("control character as it is") << document("\"a\nb\"") << true;
        // Sixteen plain letters come before the bad byte here and in the next row, so a scan that
        // takes plain text in blocks must still notice what follows.
        QTest::newRow("control character after a long plain run") << document("\"abcdefghijklmnop\x01q\"") << true;
        QTest::newRow("UTF-8 cut after a long plain run") << document("\"abcdefghijklmnop\xe1\x83\"") << true;
        QTest::newRow("unclosed text") << QByteArray("{\"m\":{\"v\":\"abc") << true;
        QTest::newRow("number with a leading zero") << document("01") << true;
        QTest::newRow("number without digits") << document("-") << true;
        QTest::newRow("fraction without digits") << document("1.") << true;
        QTest::newRow("misspelled word") << document("nul") << true;
        QTest::newRow("empty text") << QByteArray() << true;
        QTest::newRow("every kind of value")
            << document(R"({"m":{"a":[null,true,-3,18446744073709551,2.5,"t",{"d":"-inf"},{"ts":[1,2]},[]],"b":{"m":{}}}})")
            << false;
        // Both ends belong to the range: the first second of year 1 and the last nanosecond of
        // 9999 are read.
        QTest::newRow("first and last time stamps")
            << QByteArray(R"({"m":{"a":{"ts":[-62135596800,0]},"b":{"ts":[253402300799,999999999]}}})") << false;
    }
    void damagedDocumentsAreReportedCorrupt()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, corrupt);
        QTemporaryDir folder;
        EmbeddedDocuments::open(folder.path()).reset();  // the store exists, as after a first start
        {
            leveldb::DB* raw = nullptr;
            const QString path = QDir(folder.path()).filePath(QStringLiteral("documents"));
            // Default options do not create a missing database, so this succeeds only because the
            // store was opened once before. It also proves that the path is the one the store
            // uses.
            QVERIFY(leveldb::DB::Open(leveldb::Options(), QFile::encodeName(path).toStdString(), &raw).ok());
            std::unique_ptr<leveldb::DB> db(raw);
            // The key is the collection and the document id joined by a slash, the same document
            // that the read below asks for.
            QVERIFY(db->Put(leveldb::WriteOptions(), "things/d1", stored.toStdString()).ok());
        }
        // Opening stays outside the try block: the damage has to show when the document is read,
        // not when the store is opened.
        const auto store = EmbeddedDocuments::open(folder.path());
        try {
            const DocumentSnapshot read = await(store->collection(QStringLiteral("things")).doc(QStringLiteral("d1")).get());
            QVERIFY2(!corrupt, "a damaged document was read");
            QVERIFY(read.exists);
        } catch (const CloudError& error) {
            // An error in a row that should be readable fails here and prints the store's own
            // message.
            QVERIFY2(corrupt, qPrintable(error.message()));
            QCOMPARE(error.kind(), CloudError::Kind::Database);
            QVERIFY2(error.message().contains(QStringLiteral("is corrupt")), qPrintable(error.message()));
        }
    }

    // A document is decoded when first used: a damaged one spoils what reads it (the
    // document, a query whose result walks it), not its neighbours, and a write over it
    // replaces it, also in an order built while it was damaged.
    void damagedDocumentSpoilsOnlyWhatReadsIt()
    {
        QTemporaryDir folder;
        EmbeddedDocuments::open(folder.path()).reset();
        {
            leveldb::DB* raw = nullptr;
            const QString path = QDir(folder.path()).filePath(QStringLiteral("documents"));
            QVERIFY(leveldb::DB::Open(leveldb::Options(), QFile::encodeName(path).toStdString(), &raw).ok());
            std::unique_ptr<leveldb::DB> db(raw);
            // The field "n" is sound and only the time stamp in "v" is cut short, yet the document
            // must be refused as a whole.
            QVERIFY(db->Put(leveldb::WriteOptions(), "things/d1", R"({"m":{"n":1,"v":{"ts":[0]}}})").ok());
            QVERIFY(db->Put(leveldb::WriteOptions(), "things/d2", R"({"m":{"n":2}})").ok());
        }
        const auto store = EmbeddedDocuments::open(folder.path());
        const CollectionReference things = store->collection(QStringLiteral("things"));
        QCOMPARE(await(things.doc(QStringLiteral("d2")).get()).get(QStringLiteral("n")).toInteger(), 2);
        const Query byN = things.orderBy(QStringLiteral("n"));
        // Both ways of reaching d1, directly and through the ordered query, go through the same
        // checks, and each error must name the document at fault.
        for (const auto& read : std::initializer_list<std::function<void()>>{
                 [&] { await(things.doc(QStringLiteral("d1")).get()); }, [&] { await(byN.get()); }}) {
            try {
                read();
                QFAIL("a damaged document was read");
            } catch (const CloudError& error) {
                QCOMPARE(error.kind(), CloudError::Kind::Database);
                QVERIFY2(error.message().contains(QStringLiteral("is corrupt")), qPrintable(error.message()));
                QVERIFY2(error.message().contains(QStringLiteral("things/d1")), qPrintable(error.message()));
            }
        }
        // The new n of 3 puts d1 behind d2, whose n is 2. With the old n of 1 it would come first,
        // so the order checked below shows that the query uses the replacement.
        await(things.doc(QStringLiteral("d1")).set({{QStringLiteral("n"), 3}}));
        QStringList ids;
        for (const DocumentSnapshot& document : await(byN.get()).docs)
            ids.append(document.id);
        QCOMPARE(ids, (QStringList{QStringLiteral("d2"), QStringLiteral("d1")}));
    }

    // Mirrors the limits of the read table from the writing side, with values built in memory
    // instead of stored text.
    void writesCannotStoreWhatReadsRefuse_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("maps up to the cap") << nestedValue(maxValueDepth) << true;
        QTest::newRow("maps one past the cap") << nestedValue(maxValueDepth + 1) << false;
        // The list adds a level of its own, so a null that would just be allowed at maxValueDepth
        // lands one level too deep.
        QTest::newRow("list of maps past the cap") << Value(ValueList{nestedValue(maxValueDepth)}) << false;
        QTest::newRow("time stamp after the year 9999") << Value(Timestamp(Timestamp::maxSeconds + 1, 0)) << false;
        // The write must be refused with an error, not stored with seconds that wrapped round
        // during the carry.
        QTest::newRow("time stamp overflowing") << Value(Timestamp(std::numeric_limits<qint64>::max(), 1'000'000'000))
                                                << false;
    }
    void writesCannotStoreWhatReadsRefuse()
    {
        QFETCH(Value, value);
        QFETCH(bool, accepted);
        // The folder is declared outside the inner scope because it has to outlive the first store
        // and serve the second.
        QTemporaryDir folder;
        {
            const auto store = EmbeddedDocuments::open(folder.path());
            try {
                await(store->collection(QStringLiteral("things")).doc(QStringLiteral("d1")).set({{QStringLiteral("v"), value}}));
                QVERIFY(accepted);
            } catch (const CloudError& error) {
                QVERIFY2(!accepted, qPrintable(error.message()));
                // A refused write is the caller's mistake and has its own kind, unlike the
                // Database kind that damaged data gives on reading.
                QCOMPARE(error.kind(), CloudError::Kind::InvalidArgument);
            }
        }
        // Whatever was stored reads back after a restart.
        const auto reopened = EmbeddedDocuments::open(folder.path());
        const DocumentSnapshot read = await(reopened->collection(QStringLiteral("things")).doc(QStringLiteral("d1")).get());
        // After a refused write the document must be absent. Reading it then gives a snapshot with
        // `exists` false, not an error, so nothing was stored in part.
        QCOMPARE(read.exists, accepted);
        if (accepted)
            QCOMPARE(read.data.value(QStringLiteral("v")), value);
    }
};

QTEST_GUILESS_MAIN(TestDamagedStore)
#include "tst_damaged_store.moc"
