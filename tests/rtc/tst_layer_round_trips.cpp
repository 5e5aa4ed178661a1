#include "platform/rtc/layer_round_trips.h"

#include <QtTest>

using rtc::LayerRoundTrips;

namespace {

// One step of a sender's life: a frame sent ("send SEQ LAYER AT") or the hub's answer
// ("ack SEQ AT"), times in milliseconds.
struct Step {
    bool send;
    qint64 sequence;
    int layer;
    qint64 atMs;
};

Step send(qint64 sequence, int layer, qint64 atMs)
{
    return {true, sequence, layer, atMs};
}

Step ack(qint64 sequence, qint64 atMs)
{
    return {false, sequence, -1, atMs};
}

// "t0=12 t1=-" for the layers' round trips in milliseconds, "-" where none is known.
QString reading(const QMap<QString, rtc::SenderStats>& layers)
{
    QStringList parts;
    for (auto layer = layers.cbegin(); layer != layers.cend(); ++layer) {
        const std::optional<double> seconds = layer.value().roundTripTimeSeconds;
        parts << layer.key() + QLatin1Char('=') + (seconds ? QString::number(qRound64(*seconds * 1000)) : QStringLiteral("-"));
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace

Q_DECLARE_METATYPE(QList<Step>)

class LayerRoundTripsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachLayerIsTimedByItsOwnFrames_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing sent") << QList<Step>{} << QString();
        QTest::newRow("sent, not answered yet") << QList<Step>{send(0, 0, 0), send(1, 1, 33)} << QStringLiteral("t0=- t1=-");
        QTest::newRow("each layer its own frames")
            << QList<Step>{send(0, 0, 0), send(1, 1, 33), ack(0, 40), ack(1, 45)} << QStringLiteral("t0=40 t1=12");
        QTest::newRow("the latest answer of a layer counts")
            << QList<Step>{send(0, 0, 0), ack(0, 90), send(2, 0, 100), ack(2, 110)} << QStringLiteral("t0=10");
        // The upper layer's frames never got through: the base layer's answer does not
        // stand in for them.
        QTest::newRow("a layer with none through has no figure")
            << QList<Step>{send(0, 0, 0), send(1, 1, 33), send(2, 0, 66), ack(2, 80)} << QStringLiteral("t0=14 t1=-");
        QTest::newRow("an answer to no frame sent changes nothing")
            << QList<Step>{send(0, 0, 0), ack(7, 20)} << QStringLiteral("t0=-");
        QTest::newRow("a frame is answered once")
            << QList<Step>{send(0, 0, 0), ack(0, 20), ack(0, 500)} << QStringLiteral("t0=20");
        // Answers come in the order frames were sent: those passed over were refused.
        QTest::newRow("a frame passed over is not waited for")
            << QList<Step>{send(0, 0, 0), send(1, 1, 33), ack(1, 50), ack(0, 60)} << QStringLiteral("t0=- t1=17");
        QList<Step> longAgo{send(0, 1, 0)};
        for (qint64 sequence = 1; sequence <= 200; ++sequence)
            longAgo << send(sequence, 0, sequence * 10);
        longAgo << ack(0, 3000);
        QTest::newRow("a frame sent too long ago is no longer waited for") << longAgo << QStringLiteral("t0=- t1=-");
    }

    void eachLayerIsTimedByItsOwnFrames()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, expected);
        LayerRoundTrips trips;
        for (const Step& step : steps) {
            if (step.send)
                trips.sent(step.sequence, step.layer, step.atMs * 1000);
            else
                trips.acknowledged(step.sequence, step.atMs * 1000);
        }
        QCOMPARE(reading(trips.layers()), expected);
    }
};

QTEST_GUILESS_MAIN(LayerRoundTripsTest)
#include "tst_layer_round_trips.moc"
