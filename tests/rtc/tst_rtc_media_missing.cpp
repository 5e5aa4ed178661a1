// A program whose room's media module is missing (this one neither links the media in nor
// has the module beside it): joining a lesson, listing the devices and opening them fail with
// the room's own error, which says why, and nothing crashes.

#include "platform/rtc/devices.h"
#include "platform/rtc/local_audio_track.h"
#include "platform/rtc/local_video_track.h"
#include "platform/rtc/room.h"
#include "platform/rtc/rtc_error.h"
#include "tests/cloud/identity/await_task.h"

#include <QtTest>

using namespace rtc;

class TestRtcMediaMissing : public QObject {
    Q_OBJECT
private slots:
    void joiningReportsTheMissingMedia();
    void devicesReportTheMissingMedia();
};

namespace {

template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const RtcError& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

}  // namespace

void TestRtcMediaMissing::joiningReportsTheMissingMedia()
{
    const RoomPtr room = Room::create();
    const QString reason = failureOf(room->connect(QStringLiteral("ws://127.0.0.1:9/rtc"), QStringLiteral("token")));
    QVERIFY2(reason.contains(QStringLiteral("The room's media module could not be loaded")), qPrintable(reason));
    QCOMPARE(room->connectionState(), ConnectionState::Disconnected);
    QVERIFY(!room->localParticipant());
    awaitTask(room->dispose());
}

void TestRtcMediaMissing::devicesReportTheMissingMedia()
{
    for (const QString& reason :
         {failureOf(MediaDevices::instance().audioInputs()), failureOf(MediaDevices::instance().videoInputs()),
          failureOf(LocalAudioTrack::createMicrophoneTrack()), failureOf(LocalVideoTrack::createCameraTrack())})
        QVERIFY2(reason.contains(QStringLiteral("The room's media module could not be loaded")), qPrintable(reason));
}

QTEST_MAIN(TestRtcMediaMissing)
#include "tst_rtc_media_missing.moc"
