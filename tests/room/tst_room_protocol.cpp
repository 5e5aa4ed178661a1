/*
 * Checks the room's wire format with tables: packets are decoded, messages encoded, local points
 * rounded and participant metadata read. A decoding case encodes its result again through
 * canonical(), so the expected value is itself packet text and leans on the encoder, whose exact
 * bytes encodesInKeyOrder pins down on its own. One manual clock is installed before the first
 * case and taken away after the last, which turns the receiver's time into a constant the tables
 * can name.
 */
#include "app/room/room_protocol.h"
#include "platform/system/clock.h"

#include <QtTest>
#include <limits>

Q_DECLARE_METATYPE(RoomMsg)

namespace {

// Ends in 123 ms, so a time cut to whole seconds would fail the comparison.
constexpr qint64 now = 1700000000123;

// Neither "none" nor "unencodable" is JSON, so a dropped packet or a refused encoding can't be
// mistaken for a packet.
QByteArray canonical(const std::optional<RoomMsg>& message)
{
    if (!message)
        return "none";
    return encodeRoomMsg(*message).value_or("unencodable");
}

// JSON written with single quotes, which keeps the tables readable.
QByteArray json(const char* text)
{
    // Every single quote is replaced, so a text with an apostrophe, or one that needs exact
    // escapes, has to be written out in full instead.
    return QByteArray(text).replace('\'', '"');
}

// The text goes in unescaped, which lets malformed bytes reach the decoder but rules out quotes
// and backslashes. The keys stand in the encoder's order, so the result also serves as an expected
// value.
QByteArray chatWithText(const QByteArray& text)
{
    return "{\"t\":\"chat\",\"id\":\"a-1\",\"text\":\"" + text + "\",\"at\":5}";
}

}  // namespace

// The clock is a member because setClock() gets its address: it has to stay alive until
// cleanupTestCase() puts nullptr in its place.
class TestRoomProtocol : public QObject {
    Q_OBJECT

    platform::ManualClock clock{QDateTime::fromMSecsSinceEpoch(now)};

private slots:
    void initTestCase() { platform::setClock(&clock); }
    void cleanupTestCase() { platform::setClock(nullptr); }

    // Each packet decodes to the message whose encoding is given ("none": dropped).
    void decodesLeniently_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("decoded");

        const QByteArray nowText = QByteArray::number(now);
        // Missing fields don't drop the packet: the strings become empty and the time comes from
        // the clock.
        QTest::newRow("chat with only a type") << json("{'t':'chat'}")
                                               << json("{'t':'chat','id':'','text':'','at':") + nowText + "}";
        QTest::newRow("chat, keys in any order, unknown keys ignored")
            << json("{'x':[1],'at':42,'text':'hi','id':'u-1','t':'chat'}")
            << json("{'t':'chat','id':'u-1','text':'hi','at':42}");
        QTest::newRow("text cut to 2000 units") << chatWithText(QByteArray(2500, 'a')) << chatWithText(QByteArray(2000, 'a'));
        // The emoji takes two UTF-16 units, so the text has 2001. A plain cut at 2000 would leave
        // half a pair at the end; the whole emoji goes and 1999 units remain.
        QTest::newRow("cut never splits a surrogate pair")
            << chatWithText(QByteArray(1999, 'a') + "\xF0\x9F\x98\x80") << chatWithText(QByteArray(1999, 'a'));
        QTest::newRow("at truncated toward zero") << json("{'t':'chat','id':'','text':'','at':1.9}")
                                                  << json("{'t':'chat','id':'','text':'','at':1}");
        // Together with the row above this settles the rounding: 1.9 to 1 excludes rounding to
        // nearest, and -1.9 to -1 excludes rounding down, which would give -2.
        QTest::newRow("negative at truncated toward zero") << json("{'t':'chat','id':'','text':'','at':-1.9}")
                                                           << json("{'t':'chat','id':'','text':'','at':-1}");
        QTest::newRow("at as text is the receiver's time")
            << json("{'t':'chat','at':'5'}") << json("{'t':'chat','id':'','text':'','at':") + nowText + "}";
        // A qint64 ends near 9.22e18. Converting a larger double to it is undefined in C++, so the
        // range has to be tested before the conversion.
        QTest::newRow("at beyond 64 bits is the receiver's time")
            << json("{'t':'chat','at':1e20}") << json("{'t':'chat','id':'','text':'','at':") + nowText + "}";
        QTest::newRow("at below 64 bits is the receiver's time")
            << json("{'t':'chat','at':-1e300}") << json("{'t':'chat','id':'','text':'','at':") + nowText + "}";
        // Unlike -1e300 above, this number doesn't fit a double at all, so the packet fails as
        // JSON and no fallback time is used.
        QTest::newRow("at beyond a double") << json("{'t':'chat','at':1e400}") << QByteArray("none");
        QTest::newRow("raised") << json("{'t':'hand','raised':true}") << json("{'t':'hand','raised':true}");
        QTest::newRow("raised as text") << json("{'t':'hand','raised':'true'}")
                                        << json("{'t':'hand','raised':false}");
        // Nothing is coerced to a boolean: 1 and the text 'true' both leave the hand down.
        QTest::newRow("raised as 1") << json("{'t':'hand','raised':1}") << json("{'t':'hand','raised':false}");
        QTest::newRow("begin, w as text") << json("{'t':'annot.begin','id':'k','color':'#F5C542','w':'x','pts':[]}")
                                          << json("{'t':'annot.begin','id':'k','color':'#F5C542','w':0.004,'pts':[]}");
        // The width falls back to 0.004 only when it isn't a number; its size isn't limited here.
        QTest::newRow("begin, w of 2 kept") << json("{'t':'annot.begin','w':2}")
                                            << json("{'t':'annot.begin','id':'','color':'','w':2,'pts':[]}");
        // A point needs two numbers at its start. [0.4,0.5,9] loses its third value, while [0.3],
        // the text, the pair holding a boolean and the object are skipped without dropping the
        // packet.
        QTest::newRow("only points are kept")
            << json("{'t':'annot.append','id':'k','pts':[[0.1,0.2],[0.3],'p',[0.4,0.5,9],[true,1],{'x':1}]}")
            << json("{'t':'annot.append','id':'k','pts':[[0.1,0.2],[0.4,0.5]]}");
        // Clamping and rounding are done by StrokePoint::packed() for local points, not by the
        // decoder. 1e300 returns as 1e+300 merely because the encoder writes exponents with a
        // sign.
        QTest::newRow("arriving points are neither clamped nor rounded")
            << json("{'t':'annot.append','id':'k','pts':[[1.7,-0.2],[0.123456,1e300]]}")
            << json("{'t':'annot.append','id':'k','pts':[[1.7,-0.2],[0.123456,1e+300]]}");
        QTest::newRow("pts not an array") << json("{'t':'annot.append','id':'k','pts':{'0':[1,1]}}")
                                          << json("{'t':'annot.append','id':'k','pts':[]}");
        QTest::newRow("end") << json("{'t':'annot.end','id':7}") << json("{'t':'annot.end','id':''}");
        QTest::newRow("clear ignores extra keys") << json("{'t':'annot.clear','id':'k'}")
                                                  << json("{'t':'annot.clear'}");
        // The 3 is skipped, but {'t':'x'} is an object and so becomes a stroke made of defaults.
        // Its 't' is ignored, as strokes inside a sync carry no type.
        QTest::newRow("sync keeps the object strokes")
            << json("{'t':'annot.sync','strokes':[{'id':'a','color':'#000000','w':0.003,'pts':[[0,1]]},3,{'t':'x'}]}")
            << (json("{'t':'annot.sync','strokes':[{'id':'a','color':'#000000','w':0.003,'pts':[[0,1]]},")
                          + json("{'id':'','color':'','w':0.004,'pts':[]}]}"));
        QTest::newRow("sync without strokes") << json("{'t':'annot.sync'}") << json("{'t':'annot.sync','strokes':[]}");

        QTest::newRow("unknown type") << json("{'t':'annot.undo'}") << QByteArray("none");
        QTest::newRow("type in capitals") << json("{'t':'CHAT'}") << QByteArray("none");
        QTest::newRow("numeric type") << json("{'t':1}") << QByteArray("none");
        QTest::newRow("no type") << json("{'text':'hi'}") << QByteArray("none");
        QTest::newRow("array") << json("[{'t':'chat'}]") << QByteArray("none");
        QTest::newRow("bare string") << json("'chat'") << QByteArray("none");
        QTest::newRow("not JSON") << json("{'t':'chat',") << QByteArray("none");
        QTest::newRow("trailing garbage") << json("{'t':'chat'}x") << QByteArray("none");
        QTest::newRow("empty packet") << QByteArray() << QByteArray("none");
        // Malformed UTF-8 drops the whole packet instead of being patched with replacement
        // characters. The next two rows do the same with an overlong form of '/' and with the lone
        // surrogate U+D800.
        QTest::newRow("invalid UTF-8") << chatWithText("\xFF") << QByteArray("none");
        QTest::newRow("overlong UTF-8") << chatWithText("\xC0\xAF") << QByteArray("none");
        QTest::newRow("encoded surrogate") << chatWithText("\xED\xA0\x80") << QByteArray("none");
    }

    void decodesLeniently()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, decoded);
        QCOMPARE(canonical(decodeRoomMsg(packet)), decoded);
    }

    // The exact bytes of each kind, and that they decode back to the same message.
    void encodesInKeyOrder_data()
    {
        QTest::addColumn<RoomMsg>("message");
        QTest::addColumn<QByteArray>("packet");

        QTest::newRow("chat") << RoomMsg(ChatMsg{"ana-1700000000123000", "Hello", now})
                              << json("{'t':'chat','id':'ana-1700000000123000','text':'Hello','at':1700000000123}");
        QTest::newRow("chat text escaped, non-ASCII as UTF-8")
            << RoomMsg(ChatMsg{"i", QStringLiteral("\"q\" \\ a\nb\t\x01 ქ😀"), -5})
            << QByteArray("{\"t\":\"chat\",\"id\":\"i\",\"text\":\"\\\"q\\\" \\\\ a\\nb\\t\\u0001 \xE1\x83\xA5\xF0\x9F\x98\x80\",\"at\":-5}");
        QTest::newRow("hand") << RoomMsg(HandMsg{true}) << json("{'t':'hand','raised':true}");
        QTest::newRow("begin") << RoomMsg(AnnotBeginMsg{"lq0x1", "#F5C542", 0.004, {{0.1234, 1}}})
                               << json("{'t':'annot.begin','id':'lq0x1','color':'#F5C542','w':0.004,'pts':[[0.1234,1]]}");
        // Shows the number format: 0 goes out without a fraction and 1e-5 as 1e-05.
        QTest::newRow("append") << RoomMsg(AnnotAppendMsg{"k", {{0, 0.5}, {1e-5, 0.25}}})
                                << json("{'t':'annot.append','id':'k','pts':[[0,0.5],[1e-05,0.25]]}");
        QTest::newRow("end") << RoomMsg(AnnotEndMsg{"k"}) << json("{'t':'annot.end','id':'k'}");
        QTest::newRow("clear") << RoomMsg(AnnotClearMsg{}) << json("{'t':'annot.clear'}");
        QTest::newRow("sync") << RoomMsg(AnnotSyncMsg{{{"a", "#000000", 0.003, {}}, {"b", "#FFFFFF", 0.5, {{0.5, 0.5}}}}})
                              << (json("{'t':'annot.sync','strokes':[{'id':'a','color':'#000000','w':0.003,'pts':[]},")
                                            + json("{'id':'b','color':'#FFFFFF','w':0.5,'pts':[[0.5,0.5]]}]}"));
        QTest::newRow("empty sync") << RoomMsg(AnnotSyncMsg{}) << json("{'t':'annot.sync','strokes':[]}");
    }

    void encodesInKeyOrder()
    {
        QFETCH(RoomMsg, message);
        QFETCH(QByteArray, packet);
        QCOMPARE(encodeRoomMsg(message).value_or("unencodable"), packet);
        // Holds because these messages are within the decoder's limits; a text of more than 2000
        // units would come back shorter.
        QVERIFY(decodeRoomMsg(packet) == message);
    }

    // JSON can't express infinity or NaN, so one such number makes the encoder refuse the whole
    // message. The rows put it in the width, in a point after a good one, and in a point nested in
    // a sync.
    void refusesToEncodeNumbersThatAreNotFinite_data()
    {
        QTest::addColumn<RoomMsg>("message");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("width") << RoomMsg(AnnotBeginMsg{"k", "#000000", inf, {}});
        QTest::newRow("point") << RoomMsg(AnnotAppendMsg{"k", {{0.5, 0.5}, {nan, 0}}});
        QTest::newRow("stroke of a sync") << RoomMsg(AnnotSyncMsg{{{"a", "#000000", 0.003, {{0, -inf}}}}});
    }

    void refusesToEncodeNumbersThatAreNotFinite()
    {
        QFETCH(RoomMsg, message);
        QVERIFY(!encodeRoomMsg(message));
    }

    void packsLocalPoints_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("packedX");
        QTest::addColumn<double>("packedY");
        // Scaled by 10000, 0.123449 is 1234.49 and goes down to 0.1234, while 0.12345 is 1234.5
        // and goes up to 0.1235.
        QTest::newRow("rounded to four decimals, halves up") << 0.123449 << 0.12345 << 0.1234 << 0.1235;
        QTest::newRow("halves at the ends") << 0.00005 << 0.99995 << 0.0001 << 1.0;
        QTest::newRow("clamped") << -3.0 << 2.0 << 0.0 << 1.0;
        QTest::newRow("outside the picture") << 1.7 << -0.2 << 1.0 << 0.0;
        // NaN has no nearest end of the range and is given 0, so a packed point stays encodable.
        QTest::newRow("NaN and infinity") << qQNaN() << qInf() << 0.0 << 1.0;
    }

    void packsLocalPoints()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, packedX);
        QFETCH(double, packedY);
        const StrokePoint point = StrokePoint::packed(x, y);
        // QCOMPARE allows doubles a tiny relative error, far below the fourth decimal; an expected
        // 0.0 is matched by zero alone.
        QCOMPARE(point.x, packedX);
        QCOMPARE(point.y, packedY);
    }

    // Only an object whose role is exactly the text "tutor" counts. Each other row, unreadable
    // metadata included, gives false.
    void tellsTheTutorFromMetadata_data()
    {
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<bool>("tutor");
        QTest::newRow("tutor") << json("{'role':'tutor','x':1}") << true;
        QTest::newRow("student") << json("{'role':'student'}") << false;
        QTest::newRow("capitalised role") << json("{'role':'Tutor'}") << false;
        QTest::newRow("role not text") << json("{'role':['tutor']}") << false;
        QTest::newRow("no role") << json("{}") << false;
        QTest::newRow("array") << json("['tutor']") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not JSON") << QByteArray("role=tutor") << false;
    }

    void tellsTheTutorFromMetadata()
    {
        QFETCH(QByteArray, metadata);
        QFETCH(bool, tutor);
        QCOMPARE(isTutorMetadata(QString::fromUtf8(metadata)), tutor);
    }
};

QTEST_GUILESS_MAIN(TestRoomProtocol)
#include "tst_room_protocol.moc"
