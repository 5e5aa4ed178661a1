/*
 * Lists and captures real X11 windows, using a small painted window as the source to find and
 * share. A test waits until that window is exposed, lists the sources, picks it by title and
 * passes its id on to a share track or a target lookup. The display is started in main and
 * announced through the environment before the application object is created, because Qt reads
 * those variables when it starts up.
 */
#include "platform/rtc/desktop_capturer.h"
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/rtc_error.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/support/private_x_server.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using rtc::DesktopCapturerSource;

namespace {

// A program window for the listing to find: a titled, painted top-level.
class NotesWindow : public QWidget {
public:
    NotesWindow()
    {
        setWindowTitle(QStringLiteral("Lesson notes"));
        setGeometry(80, 60, 640, 360);
    }

protected:
    // One flat colour over the whole window lets a test check a captured picture by a single
    // pixel.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgb(0x2843CE)); }
};

// Matches the title exactly and gives the first hit, or nothing if the window is not listed.
std::optional<DesktopCapturerSource> findSource(const QList<DesktopCapturerSource>& sources, const QString& name)
{
    for (const DesktopCapturerSource& source : sources) {
        if (source.name == name)
            return source;
    }
    return std::nullopt;
}

}  // namespace

// The X11 capture under a private Xvfb display: listing, thumbnails, a share track's
// frames, and a window that closes between listing and capture.
class TestDesktopCapture : public QObject {
    Q_OBJECT

private slots:
    void listsScreensAndWindowsWithThumbnails()
    {
        NotesWindow notes;
        notes.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notes));
        const QList<DesktopCapturerSource> sources =
            awaitTask(rtc::desktopCapturerSources({DesktopCapturerSource::Type::Screen, DesktopCapturerSource::Type::Window}));
        QVERIFY(!sources.isEmpty());
        // Screens are expected ahead of windows, so the first entry is a screen although a window
        // is open too.
        QCOMPARE(sources.constFirst().type, DesktopCapturerSource::Type::Screen);
        QVERIFY(!sources.constFirst().thumbnail.isNull());
        QVERIFY(sources.constFirst().thumbnail.width() <= 320);
        const std::optional<DesktopCapturerSource> window = findSource(sources, QStringLiteral("Lesson notes"));
        QVERIFY(window);
        QCOMPARE(window->type, DesktopCapturerSource::Type::Window);
        QVERIFY(!window->thumbnail.isNull());
        // The window is all brand blue: so is its picture.
        QCOMPARE(window->thumbnail.pixelColor(window->thumbnail.rect().center()), QColor::fromRgb(0x2843CE));
    }

    void shareTrackSendsTheWindowsFrames()
    {
        NotesWindow notes;
        notes.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notes));
        const QList<DesktopCapturerSource> sources =
            awaitTask(rtc::desktopCapturerSources({DesktopCapturerSource::Type::Window}));
        const std::optional<DesktopCapturerSource> window = findSource(sources, QStringLiteral("Lesson notes"));
        QVERIFY(window);
        rtc::ScreenShareCaptureOptions options;
        options.sourceId = window->id;
        const rtc::LocalVideoTrackPtr track = awaitTask(rtc::LocalVideoTrack::createScreenShareTrack(options));
        // Capture sizes are in device pixels, the widget's size in logical ones: at a ratio of 2,
        // 640x360 becomes 1280x720.
        QCOMPARE(track->dimensions(), QSize(640, 360) * notes.devicePixelRatio());
        QSignalSpy frames(track.get(), &rtc::VideoTrack::frameChanged);
        // Several frames show that the capture keeps running beyond its first picture.
        QTRY_VERIFY(frames.size() >= 3);
        QCOMPARE(track->frameSize(), QSize(640, 360) * notes.devicePixelRatio());
        awaitTask(track->stop());

        // Closed between listing and capture: the share cannot start.
        notes.hide();
        // Hiding reaches the X server asynchronously, so the lookup is retried until the id no
        // longer resolves. Only then must creating a track with the same options throw.
        QTRY_VERIFY(!rtc::captureTargetForSourceId(window->id));
        QVERIFY_THROWS_EXCEPTION(rtc::RtcError, awaitTask(rtc::LocalVideoTrack::createScreenShareTrack(options)));
    }

    void closingTheSharedWindowEndsTheTrack()
    {
        auto notes = std::make_unique<NotesWindow>();
        notes->show();
        QVERIFY(QTest::qWaitForWindowExposed(notes.get()));
        const std::optional<DesktopCapturerSource> window =
            findSource(awaitTask(rtc::desktopCapturerSources({DesktopCapturerSource::Type::Window})),
                       QStringLiteral("Lesson notes"));
        QVERIFY(window);
        rtc::ScreenShareCaptureOptions options;
        options.sourceId = window->id;
        const rtc::LocalVideoTrackPtr track = awaitTask(rtc::LocalVideoTrack::createScreenShareTrack(options));
        QSignalSpy frames(track.get(), &rtc::VideoTrack::frameChanged);
        QSignalSpy ended(track.get(), &rtc::LocalVideoTrack::ended);
        QTRY_VERIFY(frames.size() >= 2);
        // Guards the meaning of the later signal: the track must not have ended while the window
        // was still open.
        QVERIFY(ended.isEmpty());

        notes.reset();
        QVERIFY(ended.wait());
        // The end is announced once, not again for each failed grab, and stopping the track
        // afterwards must still complete.
        QCOMPARE(ended.size(), 1);
        awaitTask(track->stop());
    }

    // A source id names the window's identity as well as its X id, which the server hands
    // out again once a window is closed.
    void windowIdsFollowTheWindowsIdentity()
    {
        NotesWindow notes;
        notes.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notes));
        const std::optional<DesktopCapturerSource> window =
            findSource(awaitTask(rtc::desktopCapturerSources({DesktopCapturerSource::Type::Window})),
                       QStringLiteral("Lesson notes"));
        QVERIFY(window);
        QVERIFY(rtc::captureTargetForSourceId(window->id));
        // Keeps the first two colon-separated fields: an id shaped like window:5:1/00 becomes
        // window:5, without the identity part.
        const QString xId = window->id.section(QLatin1Char(':'), 0, 1);
        QVERIFY(!rtc::captureTargetForSourceId(xId));
        // The X id is right but the identity is made up, as when a closed window's number has
        // passed to another window.
        QVERIFY(!rtc::captureTargetForSourceId(xId + QStringLiteral(":1/00")));
    }

    void unknownSourcesAreRefused()
    {
        // Covers ids with no identity, a malformed number, a window that does not exist, a screen
        // number that is not there, an unknown kind and an empty id. The loop runs over C strings
        // because QVERIFY2 takes one as its message.
        for (const char* id : {"window:0", "window:zz", "window:0:1/00", "screen:9", "camera:1", ""})
            QVERIFY2(!rtc::captureTargetForSourceId(QString::fromLatin1(id)), id);
    }
};

int main(int argc, char** argv)
{
    // The capture needs an X11 session: the test brings its own.
    PrivateXServer server(QStringLiteral("1280x800x24"));
    // An empty display name means no server is running. Returning 0 makes the run count as passed
    // where Xvfb is absent.
    if (server.display.isEmpty()) {
        std::printf("SKIP: Xvfb is needed (scripts/setup installs it).\n");
        return 0;
    }
    qputenv("DISPLAY", server.display.toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Declared after the server and so destroyed before it, which closes Qt's connection while the
    // display still exists.
    QApplication app(argc, argv);
    TestDesktopCapture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_capture.moc"
