#include "app/api/api_client.h"
#include "app/auth/auth_controller.h"
#include "app/auth/auth_repository.h"
#include "app/screens/auth/snack_bar.h"
#include "app/screens/home/lobby_controls.h"
#include "app/screens/home/lobby_screen.h"
#include "app/screens/home/lobby_side.h"
#include "app/screens/home/lobby_stage.h"
#include "app/widgets/keyboard_navigation.h"
#include "platform/rtc/video_view.h"
#include "platform/system/clock.h"
#include "platform/system/settings.h"
#include "platform/system/url_launcher.h"
#include "tests/foundation/scripted_http_server.h"
#include "tests/lobby/fake_room_client.h"
#include "tests/lobby/lobby_fixture.h"

#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollArea>
#include <QtTest>

using lobby::Access;

namespace {

using namespace std::chrono_literals;

const QByteArray goodToken = "{\"token\":\"tok\",\"serverUrl\":\"ws://127.0.0.1:9/rtc\",\"role\":\"student\"}";

}  // namespace

class TestLobbyScreen : public QObject {
    Q_OBJECT

    ScriptedHttpServer tokens;
    std::unique_ptr<AuthRepository> repository;
    AuthController* auth = nullptr;
    FakeRoomClient* devices = nullptr;
    QStringList wentTo;
    int roomsOpened = 0;
    platform::ManualClock clock{localTime("2025-03-12 09:30:00")};

    LobbyScreen* makeLobby(std::optional<GroupLesson> lesson = lessonAt("2025-03-12", "10:00"),
                           std::optional<StudentGroup> group = std::nullopt)
    {
        MivoraDesktopApp app{auth, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        auto* screen = new LobbyScreen(
            app, [this](const QString& name) { wentTo << name; }, std::move(lesson), std::move(group),
            [this](JoinedRoom, const QString&, bool) { ++roomsOpened; });
        screen->resize(1100, 760);
        return screen;
    }
    static lobby::ControlsBar* controlsOf(LobbyScreen* screen) { return screen->findChild<lobby::ControlsBar*>(); }
    static lobby::JoinButton* joinOf(LobbyScreen* screen) { return screen->findChild<lobby::JoinButton*>(); }
    static QString textOf(LobbyScreen* screen, const char* name)
    {
        return screen->findChild<QLabel*>(QLatin1String(name))->text();
    }
    static bool shows(LobbyScreen* screen, const char* name)
    {
        return screen->findChild<QWidget*>(QLatin1String(name))->isVisibleTo(screen);
    }
    static lobby::RosterRow* rowOf(LobbyScreen* screen, const char* name)
    {
        return screen->findChild<lobby::RosterRow*>(QLatin1String(name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        useEnglishTexts();
        platform::Settings::instance().set(QStringLiteral("siteOrigin"), tokens.origin());
        ApiClient::init();
        repository = std::make_unique<AuthRepository>(ApiClient::instance().http());
        LobbyScreen::setTimings({1h, 60ms});
        platform::setClock(&clock);
    }
    void cleanupTestCase() { platform::setClock(nullptr); }

    void init()
    {
        auth = new AuthController(repository.get(), this);
        auth->settle(AuthStatus::authenticated,
                     AppUser{"uid-ana", "ana@mivora.test", "Ana Beridze", {}, "student"});
        devices = new FakeRoomClient;
        devices->cameras = {camera("cam-a", "Front camera"), camera("cam-b", "USB camera")};
        devices->mics = {microphone("mic-a", "Built-in microphone")};
        devices->working = {"cam-a", "cam-b", "mic-a"};
        lobby::setRoomClient(devices);
        tokens.requests.clear();
        tokens.answerWith({200, goodToken, {}});
        wentTo.clear();
        roomsOpened = 0;
    }
    void cleanup()
    {
        lobby::setRoomClient(nullptr);
        QTRY_COMPARE(FakeRoomClient::running(devices->cameraTracks) + FakeRoomClient::running(devices->micTracks), 0);
        delete devices;
        delete auth;
    }

    void opensPreviewAndMeterWithTheChosenDevices()
    {
        devices->selectedVideo = camera("cam-b");
        std::unique_ptr<LobbyScreen> screen(makeLobby());
        QTRY_VERIFY(screen->state().camAccess == Access::ready);
        QTRY_VERIFY(screen->state().micAccess == Access::ready);
        QTRY_COMPARE(screen->state().cameras.size(), 2);
        QCOMPARE(screen->state().selectedCamera->deviceId, QStringLiteral("cam-b"));
        QCOMPARE(controlsOf(screen.get())->camPicker()->label(), QStringLiteral("USB camera"));
        // The first open ran before any choice existed: the system default.
        QCOMPARE(devices->cameraRequests.first(), std::nullopt);
        QVERIFY(screen->findChild<lobby::Stage*>()->preview()->isMirrored());
        QCOMPARE(screen->findChild<lobby::Stage*>()->preview()->track(), screen->state().previewTrack);
        QVERIFY(!shows(screen.get(), "permissionNote"));
    }

    void tabFollowsTheReadingOrder_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("smallest window") << QSize(880, 600);
        QTest::newRow("default window") << QSize(1180, 820);
        QTest::newRow("large screen") << QSize(2560, 1440);
    }

    // Tab goes in reading order: the back button of the header first, the join button
    // after the controls under the stage.
    void tabFollowsTheReadingOrder()
    {
        QFETCH(QSize, size);
        std::unique_ptr<LobbyScreen> screen(makeLobby());
        screen->resize(size);
        screen->show();
        QTRY_VERIFY(screen->state().camAccess == Access::ready);
        const QList<QWidget*> chain = keyboard::focusChain(screen.get());
        QVERIFY(!chain.isEmpty());
        QCOMPARE(chain.first()->objectName(), QStringLiteral("back"));
        QVERIFY(chain.indexOf(controlsOf(screen.get())->micSwitch()) < chain.indexOf(joinOf(screen.get())));
    }

    void devicesThatCannotBeOpened_data()
    {
        QTest::addColumn<bool>("hasCamera");
        QTest::addColumn<bool>("hasMic");
        QTest::addColumn<QString>("noteKey");  // empty: no note
        QTest::newRow("no devices at all") << false << false << QString();
        QTest::newRow("both refused") << true << true << "lobby.noteBoth";
        QTest::newRow("no camera, microphone refused") << false << true << "lobby.noteMic";
        QTest::newRow("camera refused, no microphone") << true << false << "lobby.noteCam";
    }

    // A device that exists but does not open calls for the privacy settings; a kind the
    // system has none of does not, as its picker already says "No device found".
    void devicesThatCannotBeOpened()
    {
        QFETCH(bool, hasCamera);
        QFETCH(bool, hasMic);
        QFETCH(QString, noteKey);
        devices->cameras = hasCamera ? QList{camera("cam-a", "Front camera")} : QList<rtc::MediaDevice>{};
        devices->mics = hasMic ? QList{microphone("mic-a", "Built-in microphone")} : QList<rtc::MediaDevice>{};
        devices->working.clear();
        devices->defaultOpens = false;
        std::unique_ptr<LobbyScreen> screen(makeLobby());
        QTRY_VERIFY(screen->state().camAccess == Access::blocked);
        QTRY_VERIFY(screen->state().micAccess == Access::blocked);
        QTRY_COMPARE(screen->state().cameras.size() + screen->state().mics.size(), int(hasCamera) + int(hasMic));
        QCOMPARE(shows(screen.get(), "permissionNote"), !noteKey.isEmpty());
        QCOMPARE(shows(screen.get(), "openSettings"), !noteKey.isEmpty());
        if (!noteKey.isEmpty())
            QCOMPARE(textOf(screen.get(), "permissionNote"), i18n::tr(noteKey));
        auto* stage = screen->findChild<lobby::Stage*>();
        QCOMPARE(stage->cameraCaption(), i18n::tr("lobby.camBlocked"));
        QVERIFY(stage->showsMicOff());
        lobby::DevicePicker* picker = controlsOf(screen.get())->camPicker();
        QCOMPARE(picker->label() == i18n::tr("lobby.noDevice"), !hasCamera);
        QCOMPARE(picker->openMenu() != nullptr, hasCamera);
    }

    void switchedOffDevicesNeedNoAccess()
    {
        devices->working.clear();
        devices->defaultOpens = false;
        std::unique_ptr<LobbyScreen> screen(makeLobby());
        QTRY_VERIFY(screen->state().camAccess == Access::blocked);
        QTRY_COMPARE(textOf(screen.get(), "permissionNote"), i18n::tr("lobby.noteBoth"));
        auto* stage = screen->findChild<lobby::Stage*>();

        controlsOf(screen.get())->camSwitch()->tap();
        QTRY_VERIFY(!screen->state().camOn);
        QCOMPARE(textOf(screen.get(), "permissionNote"), i18n::tr("lobby.noteMic"));
        QCOMPARE(stage->cameraCaption(), i18n::tr("lobby.cameraIsOff"));

        // The settings link names the camera while it is the blocked one, switched on or not;
        // where nothing opens the settings, the user is told.
        QList<QUrl> openedUrls;
        platform::setUrlOpener([&](const QUrl& url) {
            openedUrls << url;
            return false;
        });
        auto cleanUp = qScopeGuard([] { platform::setUrlOpener({}); });
        screen->findChild<lobby::LinkText*>(QStringLiteral("openSettings"))->tap();
        QCOMPARE(openedUrls, QList<QUrl>{QUrl("ms-settings:privacy-webcam")});
        QVERIFY(SnackBar::current(screen.get()));
        QCOMPARE(SnackBar::current(screen.get())->text(), i18n::tr("lobby.openSettingsFailed"));

        controlsOf(screen.get())->micSwitch()->tap();
        QTRY_VERIFY(!shows(screen.get(), "permissionNote"));
    }

    // A result that arrives after its switch went off, or after a newer open started, is
    // released at once: no camera light stays on that the lobby does not show.
    void lateOpensAreReleased()
    {
        devices->holdOpens = true;
        std::unique_ptr<LobbyScreen> screen(makeLobby());
        lobby::ControlsBar* controls = controlsOf(screen.get());
        QTRY_COMPARE(devices->pendingCameras.size(), 1);

        controls->camSwitch()->tap();  // off while the first open runs
        devices->pendingCameras[0]->settle(true);
        QTRY_COMPARE(devices->cameraTracks.size(), 1);
        QCOMPARE(FakeRoomClient::running(devices->cameraTracks), 0);
        QVERIFY(!screen->state().previewTrack);

        controls->camSwitch()->tap();  // on: a second open
        QTRY_COMPARE(devices->pendingCameras.size(), 2);
        emit controls->camPicker()->openMenu()->actions().at(1)->triggered();  // another camera: a third open
        QTRY_COMPARE(devices->pendingCameras.size(), 3);
        devices->pendingCameras[2]->settle(true);
        devices->pendingCameras[1]->settle(true);  // the stale one answers last
        QTRY_COMPARE(devices->cameraTracks.size(), 3);
        QTRY_COMPARE(FakeRoomClient::running(devices->cameraTracks), 1);
        QCOMPARE(screen->state().previewTrack, devices->cameraTracks[1].lock());
        QVERIFY(screen->state().camAccess == Access::ready);

        QTRY_COMPARE(devices->pendingMics.size(), 1);
        controls->micSwitch()->tap();
        devices->pendingMics[0]->settle(true);
        QTRY_COMPARE(devices->micTracks.size(), 1);
        QCOMPARE(FakeRoomClient::running(devices->micTracks), 0);
        QVERIFY(!screen->state().levelTrack);
    }

    void leftLobbyReleasesWhatOpensLater()
    {
        devices->holdOpens = true;
        auto* screen = makeLobby();
        QTRY_COMPARE(devices->pendingCameras.size(), 1);
        delete screen;
        devices->pendingCameras[0]->settle(true);
        QTRY_COMPARE(devices->cameraTracks.size(), 1);
        QTRY_COMPARE(FakeRoomClient::running(devices->cameraTracks), 0);
        QVERIFY(devices->pendingMics.isEmpty());  // the probe ended with the lobby
    }

    void unpluggedCameraFallsBackAndTheChoiceMoves()
    {
        std::unique_ptr<LobbyScreen> screen(makeLobby());
        QTRY_VERIFY(screen->state().camAccess == Access::ready);
        emit controlsOf(screen.get())->camPicker()->openMenu()->actions().at(1)->triggered();
        QTRY_COMPARE(devices->cameraRequests.size(), 2);

        devices->unplug(QStringLiteral("cam-b"));
        QTRY_COMPARE(screen->state().selectedCamera->deviceId, QStringLiteral("cam-a"));

        // An open of a chosen camera that fails tries the system default once.
        devices->cameraRequests.clear();
        devices->working.remove(QStringLiteral("cam-a"));
        controlsOf(screen.get())->camSwitch()->tap();
        controlsOf(screen.get())->camSwitch()->tap();
        QTRY_COMPARE(devices->cameraRequests.size(), 2);
        QCOMPARE(devices->cameraRequests, (QList<std::optional<QString>>{QStringLiteral("cam-a"), std::nullopt}));
        QTRY_VERIFY(screen->state().camAccess == Access::ready);
    }

    void pickingTheChosenDeviceRestartsNothing()
    {
        std::unique_ptr<LobbyScreen> screen(makeLobby());
        QTRY_VERIFY(screen->state().micAccess == Access::ready);
        QTRY_VERIFY(screen->state().selectedMic);
        const int cameraOpens = devices->cameraRequests.size(), micOpens = devices->micRequests.size();
        QMenu* menu = controlsOf(screen.get())->micPicker()->openMenu();
        QVERIFY(menu->actions().at(0)->property("chosen").toBool());
        emit menu->actions().at(0)->triggered();
        emit controlsOf(screen.get())->camPicker()->openMenu()->actions().at(0)->triggered();
        QTest::qWait(20);
        QCOMPARE(devices->cameraRequests.size(), cameraOpens);
        QCOMPARE(devices->micRequests.size(), micOpens);
    }

    void meterCaptions()
    {
        std::unique_ptr<LobbyScreen> screen(makeLobby());
        QTRY_VERIFY(screen->state().micAccess == Access::ready);
        auto* stage = screen->findChild<lobby::Stage*>();
        // A silent microphone whose meter delivers levels keeps listening...
        screen->state().levelTrack->feedSamples(QList<float>(960, 0.0f));
        QTRY_VERIFY(!screen->state().levels.isEmpty());
        QTest::qWait(120);
        QVERIFY(!screen->state().noMeter);
        QCOMPARE(stage->meterCaption(), i18n::tr("lobby.micListening"));
        // ...and a loud one is heard.
        QList<float> loud;
        for (int i = 0; i < 960; ++i)
            loud << float(std::sin(i * 0.3));
        screen->state().levelTrack->feedSamples(loud);
        QTRY_VERIFY(screen->state().heardSignal);
        QCOMPARE(stage->meterCaption(), i18n::tr("lobby.micGood"));

        // Off: muted caption, bars at rest, the red microphone; on again: a fresh meter, which
        // says it has no data once it stays quiet.
        controlsOf(screen.get())->micSwitch()->tap();
        QTRY_VERIFY(!screen->state().levelTrack);
        QCOMPARE(stage->bars()->targets(), (QList<double>{0, 0, 0, 0}));
        QVERIFY(stage->showsMicOff());
        QCOMPARE(controlsOf(screen.get())->micSwitch()->toolTip(), i18n::tr("lobby.micOn"));
        controlsOf(screen.get())->micSwitch()->tap();
        QTRY_VERIFY(screen->state().micAccess == Access::ready);
        QVERIFY(!screen->state().heardSignal);
        QTRY_VERIFY(screen->state().noMeter);
        QVERIFY(screen->state().levelTrack);  // the microphone stays open
    }

    void controlsTakeTwoRowsBelow640()
    {
        lobby::ControlsBar bar;
        bar.resize(700, 120);
        bar.show();
        QCoreApplication::processEvents();
        QVERIFY(!bar.inTwoRows());
        bar.resize(639, 120);
        QCoreApplication::processEvents();
        QVERIFY(bar.inTwoRows());
        QVERIFY(bar.micPicker()->y() > bar.micSwitch()->y() + bar.micSwitch()->height() - 1);
        QVERIFY(qAbs(bar.micPicker()->width() - bar.camPicker()->width()) <= 1);  // an odd pixel goes to one
        bar.resize(640, 120);
        QCoreApplication::processEvents();
        QVERIFY(!bar.inTwoRows());
        QCOMPARE(bar.micPicker()->y() + bar.micPicker()->height() / 2, bar.micSwitch()->y() + bar.micSwitch()->height() / 2);
        QVERIFY(bar.micPicker()->x() > bar.camSwitch()->x());
    }

    void pickerLabels()
    {
        lobby::DevicePicker picker(57624);
        const QList<rtc::MediaDevice> list{microphone("m1", "  "), microphone("m2", "Headset & mic")};
        picker.set(list, std::nullopt);
        QCOMPARE(picker.label(), i18n::tr("lobby.systemDefault"));
        picker.set(list, list[1]);
        QCOMPARE(picker.label(), QStringLiteral("Headset & mic"));
        QMenu* menu = picker.openMenu();
        QCOMPARE(menu->actions().at(0)->text(), i18n::tr("lobby.systemDefault"));
        QVERIFY(menu->actions().at(1)->property("chosen").toBool());
    }

    void roster_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("tutor");
        QTest::addColumn<int>("enrolled");
        QTest::addColumn<int>("maxStudents");
        QTest::addColumn<QString>("tutorInitials");
        QTest::addColumn<QString>("others");  // empty: no row
        QTest::addColumn<QString>("othersName");
        QTest::addColumn<QString>("othersSubtitle");
        QTest::newRow("student alone") << "student" << "Nino Kapanadze Jr" << 1 << 6 << "NK" << "" << "" << "";
        QTest::newRow("student with classmates")
            << "student" << "Nino" << 3 << 6 << "N" << "+2" << "2 classmates" << "6 seats";
        QTest::newRow("tutor, open group") << "tutor" << "" << 3 << 0 << "YT" << "+3" << "3 students enrolled"
                                           << "Group";
    }
    void roster()
    {
        QFETCH(QString, role);
        QFETCH(QString, tutor);
        QFETCH(int, enrolled);
        QFETCH(int, maxStudents);
        QFETCH(QString, tutorInitials);
        QFETCH(QString, others);
        QFETCH(QString, othersName);
        QFETCH(QString, othersSubtitle);
        auth->settle(AuthStatus::authenticated, AppUser{"uid-1", "x@mivora.test", "", {}, role});
        GroupLesson lesson = lessonAt("2025-03-12", "10:00");
        lesson.tutor = tutor;
        StudentGroup group;
        group.enrolledCount = enrolled;
        group.maxStudents = maxStudents;
        std::unique_ptr<LobbyScreen> screen(makeLobby(lesson, group));
        QCOMPARE(rowOf(screen.get(), "tutorRow")->avatarText(), tutorInitials);
        QCOMPARE(rowOf(screen.get(), "userRow")->name(), i18n::tr("room.you"));
        QCOMPARE(rowOf(screen.get(), "userRow")->subtitle().startsWith(
                     i18n::tr(role == "tutor" ? "common.tutor" : "lobby.student")),
                 true);
        QCOMPARE(rowOf(screen.get(), "userRow")->chip(), i18n::tr("lobby.chipReady"));
        lobby::RosterRow* third = rowOf(screen.get(), "othersRow");
        QCOMPARE(third->isVisibleTo(screen.get()), !others.isEmpty());
        if (!others.isEmpty()) {
            QCOMPARE(third->avatarText(), others);
            QCOMPARE(third->name(), othersName);
            QCOMPARE(third->subtitle(), othersSubtitle);
        }
    }

    void sideColumnShowsWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Georgian") << "ka";
    }
    void sideColumnShowsWhole()
    {
        QFETCH(QString, language);
        i18n::Translator::instance().setLanguage(language);
        const auto backToEnglish = qScopeGuard([] { useEnglishTexts(); });
        GroupLesson lesson = lessonAt("2025-03-12", "10:00");
        lesson.tutor = QStringLiteral("Nino Kapanadze");
        StudentGroup group;
        group.enrolledCount = 4;
        group.maxStudents = 6;
        std::unique_ptr<LobbyScreen> screen(makeLobby(lesson, group));
        screen->resize(880, 600);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));

        // Names are white on the dark cards from the first frame on.
        for (const char* row : {"tutorRow", "userRow", "othersRow"}) {
            for (QLabel* label : rowOf(screen.get(), row)->findChildren<QLabel*>()) {
                if (label->text() == rowOf(screen.get(), row)->name())
                    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
            }
        }
        // Nothing in the side column reaches past its right edge.
        auto* headline = screen->findChild<QLabel*>(QStringLiteral("headline"));
        QScrollArea* side = nullptr;
        for (QScrollArea* area : screen->findChildren<QScrollArea*>()) {
            if (area->widget() && area->widget()->isAncestorOf(headline))
                side = area;
        }
        QVERIFY(side);
        const int room = side->viewport()->width();
        for (QWidget* part : side->widget()->findChildren<QWidget*>()) {
            if (!part->isVisible())
                continue;
            const int right = part->mapTo(side->viewport(), QPoint(part->width(), 0)).x();
            QVERIFY2(right <= room, qPrintable(QStringLiteral("%1 \"%2\" ends at %3 of %4")
                                                   .arg(QString::fromLatin1(part->metaObject()->className()),
                                                        qobject_cast<QLabel*>(part) ? qobject_cast<QLabel*>(part)->text()
                                                                                    : part->objectName())
                                                   .arg(right)
                                                   .arg(room)));
        }
    }

    void lessonWithoutRoomCannotBeJoined()
    {
        GroupLesson lesson = lessonAt("2025-03-12", "10:00");
        lesson.roomName.clear();
        std::unique_ptr<LobbyScreen> screen(makeLobby(lesson));
        QVERIFY(!joinOf(screen.get())->reacts());
        QVERIFY(shows(screen.get(), "noRoom"));
        joinOf(screen.get())->tap();
        QTest::qWait(20);
        QVERIFY(tokens.requests.isEmpty());
    }

    void missingLessonGoesHomeOnce()
    {
        std::unique_ptr<LobbyScreen> screen(makeLobby(std::nullopt));
        screen->setLesson(std::nullopt, std::nullopt);
        QTRY_COMPARE(wentTo, QStringList{"home"});
        QTest::qWait(20);
        QCOMPARE(wentTo.size(), 1);
    }

    // While the token is on its way: one request however often the button is pressed, the
    // pill and chip say so, and the server's refusal is shown as it came.
    void refusedTokenShowsTheServersText()
    {
        tokens.answerWith({403, "{\"error\":\"<b>Not</b> your lesson.\"}", {}, 150});
        std::unique_ptr<LobbyScreen> screen(makeLobby());
        QTRY_VERIFY(screen->state().camAccess == Access::ready);
        joinOf(screen.get())->tap();
        joinOf(screen.get())->tap();
        QVERIFY(screen->state().joining);
        QCOMPARE(joinOf(screen.get())->label(), i18n::tr("lobby.joining"));
        QVERIFY(joinOf(screen.get())->isBusy());
        QVERIFY(!joinOf(screen.get())->reacts());
        QCOMPARE(textOf(screen.get(), "statusText"), i18n::tr("lobby.connecting"));
        QCOMPARE(rowOf(screen.get(), "userRow")->chip(), i18n::tr("lobby.joining"));
        QTRY_VERIFY(!screen->state().joining);
        QCOMPARE(tokens.requests.size(), 1);
        QVERIFY(tokens.requests.first().target.contains("username=Ana%20Beridze"));
        QCOMPARE(textOf(screen.get(), "joinError"), QStringLiteral("<b>Not</b> your lesson."));
        QCOMPARE(screen->findChild<QLabel*>("joinError")->textFormat(), Qt::PlainText);
        QCOMPARE(roomsOpened, 0);
        QVERIFY(screen->state().previewTrack);
        QVERIFY(devices->rooms.isEmpty());
    }

    void failedConnectionReleasesEverythingAndBringsDevicesBack()
    {
        std::unique_ptr<LobbyScreen> screen(makeLobby());
        QTRY_VERIFY(screen->state().micAccess == Access::ready);
        joinOf(screen.get())->tap();
        QTRY_VERIFY(!screen->state().joining);
        QCOMPARE(textOf(screen.get(), "joinError"), i18n::tr("lobby.errConnect"));
        QCOMPARE(roomsOpened, 0);
        QCOMPARE(devices->rooms.size(), 1);
        QTRY_VERIFY(devices->rooms.first().expired());  // room, listener and logger all let go
        QTRY_VERIFY(screen->state().previewTrack);
        QTRY_VERIFY(screen->state().levelTrack);
        QCOMPARE(FakeRoomClient::running(devices->cameraTracks), 1);
        QCOMPARE(FakeRoomClient::running(devices->micTracks), 1);
    }

    void nameless_user_joins_as_student()
    {
        auth->settle(AuthStatus::authenticated, AppUser{"uid-1", "", " ", {}, ""});
        tokens.answerWith({500, "", {}});
        std::unique_ptr<LobbyScreen> screen(makeLobby());
        joinOf(screen.get())->tap();
        QTRY_VERIFY(!screen->state().joining);
        QVERIFY(tokens.requests.first().target.endsWith("username=Student"));
        QCOMPARE(textOf(screen.get(), "joinError"), QStringLiteral("Request failed (500)."));
    }
};

QTEST_MAIN(TestLobbyScreen)
#include "tst_lobby_screen.moc"
