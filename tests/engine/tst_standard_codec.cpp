#include "platform/engine/codec/method_codec.h"
#include "platform/engine/codec/standard_codec.h"

#include <QtTest>

using namespace engine::codec;

Q_DECLARE_METATYPE(engine::codec::Value)

namespace {

Bytes bytesFromHex(const char* hex)
{
    QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

QByteArray hexOf(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex(' ');
}

Map mapOf(std::initializer_list<std::pair<const char*, Value>> entries)
{
    Map map;
    for (const auto& [key, value] : entries)
        map.push_back({Value(key), value});
    return map;
}

// A message with every kind of value, a double at an odd offset and nesting.
Value everyKind()
{
    return List{Value(), true, false, std::int32_t(-7), std::int64_t(1) << 40, 0.5, "ქართული", Bytes{0, 255},
                mapOf({{"rects", List{mapOf({{"x", 10.9}, {"y", -0.5}})}}, {"n", Value()}})};
}

}  // namespace

class TestStandardCodec : public QObject {
    Q_OBJECT

private slots:
    void encodesExactBytes_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QByteArray>("hex");

        QTest::newRow("null") << Value() << QByteArray("00");
        QTest::newRow("true") << Value(true) << QByteArray("01");
        QTest::newRow("false") << Value(false) << QByteArray("02");
        QTest::newRow("int32 -1") << Value(std::int32_t(-1)) << QByteArray("03 ff ff ff ff");
        QTest::newRow("int64 2^32") << Value(std::int64_t(1) << 32) << QByteArray("04 00 00 00 00 01 00 00 00");
        QTest::newRow("double padded from start") << Value(1.0) << QByteArray("06 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 3f");
        QTest::newRow("double in list") << Value(List{2.0})
                                        << QByteArray("0c 01 06 00 00 00 00 00 00 00 00 00 00 00 00 40");
        QTest::newRow("string") << Value("hi") << QByteArray("07 02 68 69");
        QTest::newRow("utf-8 string") << Value("ა") << QByteArray("07 03 e1 83 90");
        QTest::newRow("bytes") << Value(Bytes{1, 2}) << QByteArray("08 02 01 02");
        QTest::newRow("map") << Value(mapOf({{"a", std::int32_t(1)}})) << QByteArray("0d 01 07 01 61 03 01 00 00 00");
        QTest::newRow("nested map") << Value(mapOf({{"m", mapOf({{"k", Value()}})}}))
                                    << QByteArray("0d 01 07 01 6d 0d 01 07 01 6b 00");
    }

    void encodesExactBytes()
    {
        QFETCH(Value, value);
        QFETCH(QByteArray, hex);
        const Bytes encoded = encodeValue(value);
        QCOMPARE(hexOf(encoded), hex);
        QCOMPARE(decodeValue(encoded), std::optional<Value>(value));
    }

    void longStringsTakeWiderSizes_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("prefixHex");

        QTest::newRow("253: one byte") << 253 << QByteArray("07 fd");
        QTest::newRow("254: marker + 16 bits") << 254 << QByteArray("07 fe fe 00");
        QTest::newRow("65535: marker + 16 bits") << 65535 << QByteArray("07 fe ff ff");
        QTest::newRow("65536: marker + 32 bits") << 65536 << QByteArray("07 ff 00 00 01 00");
    }

    void longStringsTakeWiderSizes()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, prefixHex);
        const Value text(std::string(std::size_t(length), 'a'));
        const Bytes encoded = encodeValue(text);
        const int prefixLength = int(prefixHex.count(' ')) + 1;
        QCOMPARE(hexOf(Bytes(encoded.begin(), encoded.begin() + prefixLength)), prefixHex);
        QCOMPARE(encoded.size(), std::size_t(prefixLength + length));
        QCOMPARE(decodeValue(encoded), std::optional<Value>(text));
    }

    void roundTripsEveryKind()
    {
        const Value value = everyKind();
        QCOMPARE(decodeValue(encodeValue(value)), std::optional<Value>(value));
    }

    void encodesMethodCallsAndEnvelopes()
    {
        const MethodCall call{"setExcluded", mapOf({{"excluded", true}})};
        const Bytes encodedCall = encodeMethodCall(call);
        QCOMPARE(hexOf(encodedCall),
                 QByteArray("07 0b 73 65 74 45 78 63 6c 75 64 65 64 0d 01 07 08 65 78 63 6c 75 64 65 64 01"));
        auto decodedCall = decodeMethodCall(encodedCall);
        QVERIFY(decodedCall);
        QCOMPARE(decodedCall->method, call.method);
        QCOMPARE(decodedCall->arguments, call.arguments);

        // The tag counts towards a double's alignment.
        QCOMPARE(hexOf(encodeSuccessEnvelope(0.0)), QByteArray("00 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
        auto success = decodeEnvelope(encodeSuccessEnvelope("applied"));
        QVERIFY(success && success->kind == Envelope::Kind::success);
        QCOMPARE(success->result, Value("applied"));

        QCOMPARE(hexOf(encodeErrorEnvelope("c", std::nullopt)), QByteArray("01 07 01 63 00 00"));
        auto error = decodeEnvelope(encodeErrorEnvelope("denied", "no", std::int32_t(3)));
        QVERIFY(error && error->kind == Envelope::Kind::error);
        QCOMPARE(error->errorCode, std::string("denied"));
        QCOMPARE(error->errorMessage, std::optional<std::string>("no"));
        QCOMPARE(error->errorDetails, Value(std::int32_t(3)));

        auto notImplemented = decodeEnvelope({});
        QVERIFY(notImplemented && notImplemented->kind == Envelope::Kind::notImplemented);
        QVERIFY(encodeEnvelope(Envelope{}).empty());
    }

    void rejectsMalformedValues_data()
    {
        QTest::addColumn<QByteArray>("hex");

        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("unknown type") << QByteArray("05");
        QTest::newRow("typed list type") << QByteArray("09 00");
        QTest::newRow("truncated int32") << QByteArray("03 01 00");
        QTest::newRow("double without its padding") << QByteArray("06 00 00");
        QTest::newRow("string longer than message") << QByteArray("07 05 61");
        QTest::newRow("truncated wide size") << QByteArray("07 fe 01");
        QTest::newRow("forged huge list count") << QByteArray("0c ff ff ff ff 7f 00");
        QTest::newRow("map key without value") << QByteArray("0d 01 00");
        QTest::newRow("trailing byte") << QByteArray("00 00");
        QTest::newRow("nesting too deep") << QByteArray("0c 01").repeated(100) + "00";
    }

    void rejectsMalformedValues()
    {
        QFETCH(QByteArray, hex);
        QVERIFY(!decodeValue(bytesFromHex(hex.constData())));
    }

    void rejectsEveryTruncation()
    {
        const Bytes value = encodeValue(everyKind());
        const Bytes call = encodeMethodCall({"setInteractiveRects", everyKind()});
        for (std::size_t length = 0; length < value.size(); ++length)
            QVERIFY2(!decodeValue(std::span(value.data(), length)), qPrintable(QString("value cut at %1").arg(length)));
        for (std::size_t length = 0; length < call.size(); ++length)
            QVERIFY2(!decodeMethodCall(std::span(call.data(), length)), qPrintable(QString("call cut at %1").arg(length)));
    }

    void rejectsMalformedCallsAndEnvelopes_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<bool>("isCall");

        QTest::newRow("call: name not a string") << QByteArray("03 01 00 00 00 00") << true;
        QTest::newRow("call: no arguments") << QByteArray("07 01 61") << true;
        QTest::newRow("call: trailing value") << QByteArray("07 01 61 00 00") << true;
        QTest::newRow("envelope: unknown tag") << QByteArray("02 00") << false;
        QTest::newRow("envelope: success without value") << QByteArray("00") << false;
        QTest::newRow("envelope: success with trailing byte") << QByteArray("00 00 00") << false;
        QTest::newRow("envelope: error code not a string") << QByteArray("01 00 00 00") << false;
        QTest::newRow("envelope: error message a number") << QByteArray("01 07 01 63 03 00 00 00 00 00") << false;
        QTest::newRow("envelope: error without details") << QByteArray("01 07 01 63 00") << false;
    }

    void rejectsMalformedCallsAndEnvelopes()
    {
        QFETCH(QByteArray, hex);
        QFETCH(bool, isCall);
        const Bytes message = bytesFromHex(hex.constData());
        if (isCall)
            QVERIFY(!decodeMethodCall(message));
        else
            QVERIFY(!decodeEnvelope(message));
    }

    void integersTakeTheNarrowestWidth()
    {
        QCOMPARE(Value::integer(2147483647), Value(std::int32_t(2147483647)));
        QCOMPARE(Value::integer(-2147483648LL), Value(std::int32_t(-2147483647 - 1)));
        QCOMPARE(Value::integer(2147483648LL), Value(std::int64_t(2147483648LL)));
    }
};

QTEST_GUILESS_MAIN(TestStandardCodec)
#include "tst_standard_codec.moc"
