#include "app/app.h"
#include "app/auth/auth_controller.h"
#include "app/groups/groups_controller.h"
#include "app/main.h"
#include "app/room/room_session.h"
#include "app/screens/home/lobby_controls.h"
#include "app/screens/home/lobby_screen.h"
#include "app/screens/home/lobby_side.h"
#include "app/screens/home/room_leave_confirm.h"
#include "app/screens/home/room_screen.h"
#include "app/widgets/hover_button.h"
#include "platform/system/assets.h"
#include "tests/cloud/identity/await_task.h"
#include "tests/lobby/fake_room_client.h"

#include <QLabel>
#include <QtTest>

// The whole program on its embedded default: the demo student signs in, opens a lesson's
// lobby, and joins the lesson's room on the local service's room hub. Only the cameras and
// microphones are scripted.
class TestLobbyJoin : public QObject {
    Q_OBJECT

    QTemporaryDir data;
    QWidget view;
    MivoraApp* root = nullptr;
    FakeRoomClient devices;
    GroupLesson lesson;

    LobbyScreen* openLobby()
    {
        root->openLobby(lesson.id);
        LobbyScreen* lobby = nullptr;
        [&] { QTRY_VERIFY((lobby = root->currentScreen()->findChild<LobbyScreen*>())); }();
        return lobby;
    }
    static lobby::JoinButton* joinOf(LobbyScreen* lobby) { return lobby->findChild<lobby::JoinButton*>(); }

private Q_SLOTS:
    void initTestCase()
    {
        devices.cameras = {camera("cam-a")};
        devices.mics = {microphone("mic-a")};
        devices.working = {"cam-a", "mic-a"};
        lobby::setRoomClient(&devices);

        int code = -1;
        [](QWidget* view, QString folder, int* code) -> QCoro::Task<void> {
            QStringList arguments;
            arguments << QString::fromLatin1("--data") << folder;
            *code = co_await mivoraMain(view, arguments, platform::assetsDir() + QStringLiteral("/.."));
        }(&view, data.path(), &code);
        QTRY_VERIFY_WITH_TIMEOUT(code >= 0, 20000);
        QCOMPARE(code, 0);
        root = view.findChild<MivoraApp*>();
        QVERIFY(root);
        AuthController* auth = root->controllers().auth;
        QTRY_VERIFY(auth->status() != AuthStatus::unknown);
        QVERIFY(awaitTask(auth->login(QStringLiteral("ana@mivora.test"), QStringLiteral("demo-student-1")))
                == LoginOutcome::success);
        root->go(QStringLiteral("home"));
        GroupsController* groups = root->controllers().groups;
        QTRY_VERIFY(std::any_of(groups->lessons().cbegin(), groups->lessons().cend(),
                                [](const GroupLesson& candidate) { return candidate.joinable(); }));
        for (const GroupLesson& candidate : groups->lessons()) {
            if (candidate.joinable()) {
                lesson = candidate;
                break;
            }
        }
    }
    void cleanupTestCase() { lobby::setRoomClient(nullptr); }

    void joinHandsTheConnectedRoomToTheRoomScreen()
    {
        LobbyScreen* lobby = openLobby();
        QTRY_VERIFY(lobby->state().previewTrack);
        joinOf(lobby)->tap();
        QTRY_COMPARE_WITH_TIMEOUT(root->screen(), QStringLiteral("room"), 10000);
        auto* screen = qobject_cast<RoomScreen*>(root->currentScreen());
        QVERIFY(screen);
        // The lesson's title and the student's role came along with the room.
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("roomTitle"))->text(), lesson.title);
        QVERIFY(!screen->session().isTutor());
        QCOMPARE(devices.rooms.size(), 1);
        const rtc::RoomPtr room = devices.rooms.first().lock();
        QVERIFY(room);
        QCOMPARE(room->connectionState(), rtc::ConnectionState::Connected);
        QCOMPARE(room->name(), lesson.roomName);
        // The lobby's own preview and meter let go of the devices before the room opened them.
        QTRY_COMPARE(FakeRoomClient::running(devices.cameraTracks) + FakeRoomClient::running(devices.micTracks), 0);

        // Leaving releases the room and returns home.
        screen->findChild<lobby::Tappable*>(QStringLiteral("leave"))->tap();
        auto* confirm = screen->findChild<room_leave::LeaveConfirm*>();
        QVERIFY(confirm);
        QTest::mouseClick(confirm->leaveButton(), Qt::LeftButton);
        QTRY_COMPARE(root->screen(), QStringLiteral("home"));
        QCOMPARE(room->connectionState(), rtc::ConnectionState::Disconnected);
    }

    void roomOfAnotherLessonIsRefusedWithTheServersText()
    {
        GroupLesson foreignLesson = lesson;
        foreignLesson.roomName = QStringLiteral("room-of-someone-else");
        bool opened = false;
        LobbyScreen foreign(root->controllers(), [](const QString&) {}, foreignLesson, std::nullopt,
                            [&](JoinedRoom, const QString&, bool) { opened = true; });
        joinOf(&foreign)->tap();
        QTRY_VERIFY_WITH_TIMEOUT(!foreign.state().joining, 10000);
        QCOMPARE(foreign.findChild<QLabel*>(QStringLiteral("joinError"))->text(),
                 QStringLiteral("You are not a participant of this lesson."));
        QVERIFY(!opened);
    }

    // Back while connecting: home shows at once, and the room that connects afterwards is
    // released without anything published and without a room screen.
    void backDuringJoinOpensNoRoom()
    {
        const int roomsBefore = devices.rooms.size();
        LobbyScreen* lobby = openLobby();
        QTRY_VERIFY(lobby->state().previewTrack);
        QObject::connect(&devices, &FakeRoomClient::roomCreated, lobby, [lobby] {
            lobby->findChild<lobby::Tappable*>(QStringLiteral("back"))->tap();
        });
        joinOf(lobby)->tap();
        QTRY_COMPARE_WITH_TIMEOUT(devices.rooms.size(), roomsBefore + 1, 10000);
        QCOMPARE(root->screen(), QStringLiteral("home"));
        const std::weak_ptr<rtc::Room> room = devices.rooms.last();
        QTRY_VERIFY_WITH_TIMEOUT(room.expired(), 10000);
        QCOMPARE(root->screen(), QStringLiteral("home"));
        QTRY_COMPARE(FakeRoomClient::running(devices.cameraTracks) + FakeRoomClient::running(devices.micTracks), 0);
    }
};

QTEST_MAIN(TestLobbyJoin)
#include "tst_lobby_join.moc"
