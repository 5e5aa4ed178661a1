/*
 * Checks the media side of rtc without hardware. Generated sines and a painted two-colour image go
 * into tracks through feedSamples and feedFrame, and the results are read back as band levels,
 * emitted signals, picture rectangles and pixels of a grabbed widget. The band and view tests run
 * once for each row of their _data slot. The device test is the exception: it asks the real device
 * lists and skips itself where a camera or microphone exists.
 */
#include "platform/rtc/audio_visualizer.h"
#include "platform/rtc/band_levels.h"
#include "platform/rtc/devices.h"
#include "platform/rtc/local_audio_track.h"
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/rtc_error.h"
#include "platform/rtc/video_view.h"
#include "tests/cloud/identity/await_task.h"

#include <QSignalSpy>
#include <QtTest>
#include <cmath>

using namespace rtc;

namespace {

constexpr int sampleRate = 48000;

// The default 2048 samples last about 43 ms at 48 kHz, so even the lowest tone used here, 60 Hz,
// completes about 2.5 cycles.
QList<float> sine(double frequency, double amplitude, int count = 2048)
{
    QList<float> samples(count);
    for (int i = 0; i < count; ++i)
        samples[i] = float(amplitude * std::sin(2 * M_PI * frequency * i / sampleRate));
    return samples;
}

// On a tie the lowest index wins, because max_element returns the first maximum. An empty list
// gives 0, which is why callers check the size separately where it matters.
qsizetype loudest(const QList<double>& levels)
{
    return std::max_element(levels.begin(), levels.end()) - levels.begin();
}

}  // namespace

class TestRtcMedia : public QObject {
    Q_OBJECT

private slots:
    void machineWithoutDevicesFailsClearly();
    void bandLevelsPlaceATone_data();
    void bandLevelsPlaceATone();
    void bandLevelsOfSilenceAndBadInput();
    void visualizerEmitsOnlyWhileStarted();
    void videoViewFitsAndMirrors_data();
    void videoViewFitsAndMirrors();
};

void TestRtcMedia::machineWithoutDevicesFailsClearly()
{
    const QList<MediaDevice> microphones = awaitTask(MediaDevices::instance().audioInputs());
    const QList<MediaDevice> cameras = awaitTask(MediaDevices::instance().videoInputs());
    // One device of either kind is enough to skip, since the errors expected below need both lists
    // to be empty.
    if (!cameras.isEmpty() || !microphones.isEmpty())
        QSKIP("This machine has capture devices.");

    try {
        awaitTask(LocalVideoTrack::createCameraTrack());
        // QFAIL records the failure and by default returns from the test, so the handler below
        // sees only errors thrown by the task.
        QFAIL("a camera track opened without a camera");
    } catch (const RtcError& error) {
        QCOMPARE(error.message(), QStringLiteral("No camera was found."));
    }
    try {
        awaitTask(LocalAudioTrack::createMicrophoneTrack({.deviceId = QStringLiteral("gone")}));
        QFAIL("a microphone track opened without a microphone");
    } catch (const RtcError& error) {
        QCOMPARE(error.message(), QStringLiteral("The microphone is not available."));
    }
    QVERIFY_THROWS_EXCEPTION(RtcError, awaitTask(MediaDevices::instance().selectAudioInput(
                                           {QStringLiteral("gone"), QStringLiteral("Gone"), MediaDevice::Kind::AudioInput})));
    // The refused selection must leave nothing behind, because the instance is shared by the whole
    // process.
    QVERIFY(!MediaDevices::instance().selectedAudioInput());
}

void TestRtcMedia::bandLevelsPlaceATone_data()
{
    // Bands split 20 Hz..8 kHz logarithmically: edges near 89 Hz, 400 Hz and 1.8 kHz.
    QTest::addColumn<double>("frequency");
    // Counts from 0 at the low end. The range spans a ratio of 400, so each of the four bands
    // covers a factor of 400^(1/4), about 4.47: 20, 89, 400, 1789, 8000 Hz.
    QTest::addColumn<int>("band");
    QTest::newRow("low hum") << 60.0 << 0;
    QTest::newRow("voice fundamental") << 200.0 << 1;
    QTest::newRow("vowel formant") << 1000.0 << 2;
    QTest::newRow("sibilant") << 4000.0 << 3;
}

void TestRtcMedia::bandLevelsPlaceATone()
{
    QFETCH(double, frequency);
    QFETCH(int, band);
    const QList<float> loud = sine(frequency, 1.0);
    const QList<double> levels = computeBandLevels(loud, sampleRate, 4);
    // Comes before the indexing below: a failed QCOMPARE leaves the test, so levels[band] is not
    // read from a short list.
    QCOMPARE(levels.size(), 4);
    QCOMPARE(loudest(levels), band);
    QVERIFY2(levels[band] > 0.9, qPrintable(QString::number(levels[band])));

    // 20 dB quieter reads a third of the scale lower (60 dB span).
    const QList<float> quiet = sine(frequency, 0.1);
    // An amplitude of 0.1 is 20 * log10(0.1) = -20 dB, and 20 / 60 is the expected third. The
    // tolerance of 0.05 allows 3 dB either way.
    const double drop = levels[band] - computeBandLevels(quiet, sampleRate, 4)[band];
    QVERIFY2(std::abs(drop - 1.0 / 3.0) < 0.05, qPrintable(QString::number(drop)));
}

void TestRtcMedia::bandLevelsOfSilenceAndBadInput()
{
    QCOMPARE(computeBandLevels(QList<float>(1024, 0.0f), sampleRate, 4), QList<double>(4, 0.0));
    // No samples at all must still give one zero per band, so callers can index the result without
    // checking its size.
    QCOMPARE(computeBandLevels({}, sampleRate, 4), QList<double>(4, 0.0));
    const QList<float> broken(1024, std::numeric_limits<float>::quiet_NaN());
    QCOMPARE(computeBandLevels(broken, sampleRate, 4), QList<double>(4, 0.0));
    // Centred: the loudest band moves to the middle.
    QCOMPARE(loudest(computeBandLevels(sine(4000, 1.0), sampleRate, 4, true)), 1);
}

void TestRtcMedia::visualizerEmitsOnlyWhileStarted()
{
    // Built directly rather than through createMicrophoneTrack, so the test decides when samples
    // arrive.
    auto microphone = makeShared(new LocalAudioTrack(sampleRate));
    AudioVisualizer visualizer(microphone);
    QSignalSpy bands(&visualizer, &AudioVisualizer::bandsChanged);

    microphone->feedSamples(sine(1000, 1.0));
    QCOMPARE(bands.size(), 0);
    awaitTask(visualizer.start());
    microphone->feedSamples(sine(1000, 1.0));
    // Checked with no event loop in between, so the signal has to be emitted before feedSamples
    // returns.
    QCOMPARE(bands.size(), 1);
    const double peak = visualizer.levels()[2];
    QVERIFY(peak > 0.9);

    // Smooth transitions: silence lets the level fall, not vanish.
    microphone->feedSamples(QList<float>(2048, 0.0f));
    QCOMPARE(bands.size(), 2);
    QVERIFY(visualizer.levels()[2] > 0 && visualizer.levels()[2] < peak);

    // Two ways to fall silent share the final count: samples fed after stop, and samples fed after
    // a restart followed by dispose without stop. Either one leaking through would raise the count
    // above 2.
    awaitTask(visualizer.stop());
    microphone->feedSamples(sine(1000, 1.0));
    awaitTask(visualizer.start());
    awaitTask(visualizer.dispose());
    microphone->feedSamples(sine(1000, 1.0));
    QCOMPARE(bands.size(), 2);
}

void TestRtcMedia::videoViewFitsAndMirrors_data()
{
    QTest::addColumn<VideoView::Fit>("fit");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<QRectF>("picture");
    QTest::addColumn<QColor>("leftEdge");
    // The view is 200x100 and the frame 100x100. Contain scales by 1 and leaves 50-pixel bars at
    // the sides, so the left edge is black. Cover scales by 2 to 200x200 and cuts 50 pixels off
    // the top and bottom. Mirroring swaps the red left half with the blue right one.
    QTest::newRow("contain") << VideoView::Fit::Contain << false << QRectF(50, 0, 100, 100) << QColor(Qt::black);
    QTest::newRow("cover") << VideoView::Fit::Cover << false << QRectF(0, -50, 200, 200) << QColor(Qt::red);
    QTest::newRow("cover mirrored") << VideoView::Fit::Cover << true << QRectF(0, -50, 200, 200) << QColor(Qt::blue);
}

void TestRtcMedia::videoViewFitsAndMirrors()
{
    QFETCH(VideoView::Fit, fit);
    QFETCH(bool, mirrored);
    QFETCH(QRectF, picture);
    QFETCH(QColor, leftEdge);
    // The track is declared 16:9 but gets a square frame; the expected rectangles follow the
    // frame, not the declared size.
    auto camera = makeShared(new LocalVideoTrack(TrackSource::Camera, QSize(1280, 720), 30, 1'700'000));
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x)
            image.setPixelColor(x, y, Qt::red);
    // Fed before the view exists, so the view has to take up the frame the track already holds.
    camera->feedFrame(image);

    VideoView view;
    view.resize(200, 100);
    view.setFit(fit);
    view.setMirrored(mirrored);
    view.setTrack(camera);
    QCOMPARE(view.pictureRect(), picture);
    const QImage drawn = view.grab().toImage();
    QCOMPARE(drawn.pixelColor(2, 50), leftEdge);
}

QTEST_MAIN(TestRtcMedia)
#include "tst_rtc_media.moc"
