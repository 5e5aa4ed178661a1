#include "app/room/session_logger.h"
#include "app/screens/home/annotation_overlay_screen.h"
#include "app/screens/home/mini_call_panel.h"
#include "app/screens/home/room_chat_panel.h"
#include "app/widgets/press_scale.h"
#include "app/screens/home/room_leave_confirm.h"
#include "app/screens/home/room_screen.h"
#include "app/screens/home/room_screen_controls.h"
#include "app/screens/home/room_stage.h"
#include "app/screens/home/room_tile.h"
#include "app/widgets/hover_button.h"
#include "platform/i18n/translator.h"
#include "scripted_externals.h"
#include "tests/rtc/room_fixture.h"

#include <QLineEdit>
#include <QtTest>

namespace {

// One participant's room screen over a room joined through the hub, built the way the
// lobby hands a room over.
struct Seat {
    rtc::RoomPtr room;
    std::shared_ptr<rtc::RoomListener> listener;
    std::shared_ptr<SessionLogger> logger;
    QStringList wentTo;
    std::unique_ptr<RoomScreen> screen;

    template <typename Widget = lobby::Tappable>
    Widget* control(const char* name) const
    {
        return screen->findChild<Widget*>(QString::fromLatin1(name));
    }
    void tap(const char* name) const { control(name)->tap(); }
    QStringList tileNames() const
    {
        QStringList names;
        for (room_stage::TileView* tile : screen->stage()->tiles())
            names << tile->tile().name;
        return names;
    }
    room_stage::TileView* tileOf(const QString& name) const
    {
        for (room_stage::TileView* tile : screen->stage()->tiles()) {
            if (tile->tile().name == name)
                return tile;
        }
        return nullptr;
    }
};

struct Lesson : RoomFixture {
    MivoraDesktopApp app{};

    std::unique_ptr<Seat> seat(const QString& identity, const QString& role = QStringLiteral("student"))
    {
        auto seat = std::make_unique<Seat>();
        seat->room = rtc::Room::create();
        seat->listener = seat->room->createListener();
        seat->logger = std::make_shared<SessionLogger>(role, seat->room, QStringLiteral("lesson-1"));
        awaitTask(seat->room->connect(service->roomHubUrl().toString(), token(identity, QStringLiteral("lesson-1"), role)));
        seat->logger->start();
        QStringList* wentTo = &seat->wentTo;
        seat->screen = std::make_unique<RoomScreen>(
            app, [wentTo](const QString& screen) { *wentTo << screen; },
            JoinedRoom(seat->room, seat->listener, seat->logger), QStringLiteral("Algebra"), role == QLatin1String("tutor"));
        seat->screen->resize(1180, 820);
        seat->screen->show();
        return seat;
    }
};

void click(QWidget* target)
{
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

void confirmLeaving(const Seat& seat)
{
    seat.tap("leave");
    click(seat.screen->findChild<room_leave::LeaveConfirm*>()->leaveButton());
}

void tapPanel(MiniCallPanel* panel, const char* name)
{
    PressScale* control = panel->control(QString::fromLatin1(name));
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, {});
    QCoreApplication::sendEvent(target, &event);
}

QList<rtc::TrackPublicationPtr> sharesOf(const rtc::Room& room)
{
    QList<rtc::TrackPublicationPtr> shares;
    for (const rtc::TrackPublicationPtr& publication : room.localParticipant()->trackPublications()) {
        if (publication->source() == rtc::TrackSource::ScreenShare)
            shares << publication;
    }
    return shares;
}

// The region each watched widget was asked to paint, from the moment it is watched.
class PaintLog : public QObject {
public:
    void watch(QWidget* widget)
    {
        painted[widget] = QRegion();
        widget->installEventFilter(this);
    }
    QRegion regionOf(QWidget* widget) const { return painted.value(widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted[static_cast<QWidget*>(watched)] += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QHash<QWidget*, QRegion> painted;
};

}  // namespace

class TestRoomScreen : public QObject {
    Q_OBJECT

private slots:
    void leaveAsksFirstAndLeavesOnce()
    {
        ScriptedExternals outside;
        outside.held << QStringLiteral("disconnect");
        Lesson lesson;
        const auto ana = lesson.seat(QStringLiteral("ana"));
        auto* confirm = ana->screen->findChild<room_leave::LeaveConfirm*>();

        ana->tap("leave");
        QVERIFY(ana->screen->state().confirmLeave);
        QVERIFY(confirm->isVisible());
        click(confirm->stayButton());
        QVERIFY(!confirm->isVisible());
        QVERIFY(!outside.calls.contains(QStringLiteral("disconnect")));

        confirmLeaving(*ana);
        confirmLeaving(*ana);
        QTRY_COMPARE(outside.calls.count(QStringLiteral("disconnect")), 1);
        QVERIFY(ana->wentTo.isEmpty());
        outside.release(QStringLiteral("disconnect"));
        QTRY_COMPARE(ana->wentTo, QStringList{"home"});
        QTRY_COMPARE(ana->room->connectionState(), rtc::ConnectionState::Disconnected);
        QCOMPARE(outside.calls.count(QStringLiteral("disconnect")), 1);
    }

    void failedDisconnectStillGoesHome()
    {
        ScriptedExternals outside;
        outside.failing << QStringLiteral("disconnect");
        Lesson lesson;
        const auto ana = lesson.seat(QStringLiteral("ana"));
        confirmLeaving(*ana);
        QTRY_COMPARE(ana->wentTo, QStringList{"home"});
    }

    void removalReleasesEverythingInOrder_data()
    {
        QTest::addColumn<QStringList>("failing");
        QTest::newRow("nothing fails") << QStringList{};
        QTest::newRow("every step fails")
            << QStringList{"exitAnnotation", "exitMini", "excluded", "disposeLogger", "disposeListener", "disposeRoom"};
    }

    void removalReleasesEverythingInOrder()
    {
        QFETCH(QStringList, failing);
        ScriptedExternals outside;
        outside.failing = QSet<QString>(failing.cbegin(), failing.cend());
        Lesson lesson;
        const auto ana = lesson.seat(QStringLiteral("ana"));
        QCOMPARE(outside.calls, QStringList{"keepAwake:on"});

        ana->screen.reset();
        const QStringList released{"keepAwake:on",  "keepAwake:off",   "exitAnnotation", "exitMini",
                                   "excluded:false", "disposeLogger", "disposeListener", "disposeRoom"};
        QTRY_COMPARE(outside.calls, released);
        if (failing.isEmpty()) {
            QTRY_VERIFY(ana->listener->isDisposed());
            QTRY_COMPARE(ana->room->connectionState(), rtc::ConnectionState::Disconnected);
        }
        QVERIFY(ana->wentTo.isEmpty());
    }

    void shareStartsOrLeavesNothingBehind_data()
    {
        QTest::addColumn<int>("sourceType");  // -1 none, else DesktopCapturerSource::Type
        QTest::addColumn<CaptureExclusionStatus>("exclusion");
        QTest::addColumn<bool>("agrees");
        QTest::addColumn<QString>("fault");  // "publish" fails the publication, else a scripted call
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("shared");

        const int screen = int(rtc::DesktopCapturerSource::Type::Screen);
        const int window = int(rtc::DesktopCapturerSource::Type::Window);
        QTest::newRow("picker cancelled") << -1 << CaptureExclusionStatus::applied << false << QString()
                                          << QStringList{"pick"} << false;
        QTest::newRow("whole-screen warning declined")
            << screen << CaptureExclusionStatus::unsupported << false << QString()
            << QStringList{"pick", "excluded:true", "confirm", "excluded:false"} << false;
        QTest::newRow("source gone before capture")
            << window << CaptureExclusionStatus::unsupported << false << QStringLiteral("createTrack")
            << QStringList{"pick", "excluded:true", "createTrack", "excluded:false"} << false;
        QTest::newRow("created track fails to publish")
            << window << CaptureExclusionStatus::unsupported << false << QStringLiteral("publish")
            << QStringList{"pick", "excluded:true", "createTrack", "excluded:false"} << false;
        QTest::newRow("failure after publishing takes the share off the air")
            << window << CaptureExclusionStatus::unsupported << false << QStringLiteral("enterMini")
            << QStringList{"pick", "excluded:true", "createTrack", "enterMini", "excluded:false"} << false;
        QTest::newRow("whole screen shared after the warning")
            << screen << CaptureExclusionStatus::bestEffort << true << QString()
            << QStringList{"pick", "excluded:true", "confirm", "createTrack", "enterMini", "excluded:true"} << true;
        QTest::newRow("hidden window needs no warning")
            << screen << CaptureExclusionStatus::applied << false << QString()
            << QStringList{"pick", "excluded:true", "createTrack", "enterMini", "excluded:true"} << true;
    }

    void shareStartsOrLeavesNothingBehind()
    {
        QFETCH(int, sourceType);
        QFETCH(CaptureExclusionStatus, exclusion);
        QFETCH(bool, agrees);
        QFETCH(QString, fault);
        QFETCH(QStringList, calls);
        QFETCH(bool, shared);

        ScriptedExternals outside;
        if (sourceType >= 0)
            outside.source = rtc::DesktopCapturerSource{QStringLiteral("screen:0"), QStringLiteral("Display"), {},
                                                        rtc::DesktopCapturerSource::Type(sourceType)};
        outside.exclusion = exclusion;
        outside.agrees = agrees;
        Lesson lesson;
        const auto tina = lesson.seat(QStringLiteral("tina"), QStringLiteral("tutor"));
        if (fault == QLatin1String("publish"))
            outside.beforeTrackIsHandedOver = [room = tina->room] { return room->disconnect(); };
        else if (!fault.isEmpty())
            outside.failing << fault;
        outside.calls.clear();

        tina->tap("share");
        QTRY_COMPARE(outside.calls, calls);
        QTRY_VERIFY(!tina->screen->state().shareBusy);
        QCOMPARE(tina->screen->state().screenShare != nullptr, shared);
        QCOMPARE(sharesOf(*tina->room).size(), shared ? 1 : 0);
        for (const rtc::LocalVideoTrackPtr& track : outside.tracks)
            QCOMPARE(track->isStopped(), !shared);
        if (!shared)
            return;

        QCOMPARE(tina->control<room_controls::CallControl>("share")->label(), i18n::tr(QStringLiteral("room.stopShare")));
        outside.calls.clear();
        tina->tap("share");
        QTRY_COMPARE(outside.calls, (QStringList{"exitMini", "excluded:false"}));
        QTRY_VERIFY(!tina->screen->state().shareBusy);
        QVERIFY(sharesOf(*tina->room).isEmpty());
        QVERIFY(outside.tracks.constFirst()->isStopped());
    }

    void windowShareRunsInTheMiniWindow()
    {
        ScriptedExternals outside;
        outside.source = rtc::DesktopCapturerSource{QStringLiteral("window:1"), QStringLiteral("Notes"), {},
                                                    rtc::DesktopCapturerSource::Type::Window};
        Lesson lesson;
        const auto tina = lesson.seat(QStringLiteral("tina"), QStringLiteral("tutor"));
        const auto ana = lesson.seat(QStringLiteral("ana"));
        tina->tap("share");
        QTRY_VERIFY(tina->screen->state().miniMode);
        MiniCallPanel* panel = tina->screen->miniCallPanel();
        QVERIFY(panel->isVisible());
        QVERIFY(!tina->screen->stage()->isVisible());
        QTRY_COMPARE(panel->tileViews().size(), 2);
        QCOMPARE(static_cast<room_stage::TileView*>(panel->tileViews().constFirst())->tile().name,
                 i18n::tr(QStringLiteral("room.you")));
        // The student sees the share featured on the stage.
        QTRY_VERIFY(ana->screen->stage()->strokeLayer());

        outside.calls.clear();
        tapPanel(panel, "collapse");
        QTRY_VERIFY(tina->screen->state().miniCollapsed);
        QVERIFY(!panel->header()->isVisible());
        tapPanel(panel, "expand");
        QTRY_VERIFY(!tina->screen->state().miniCollapsed);
        QCOMPARE(outside.calls, (QStringList{"collapseMini", "collapseMini"}));

        // Over a window share the tutor draws on the stage, in the normal window.
        outside.calls.clear();
        tapPanel(panel, "annotate");
        QTRY_VERIFY(tina->screen->state().annotating);
        QCOMPARE(outside.calls, QStringList{"exitMini"});
        QVERIFY(!tina->screen->state().miniMode);
        QVERIFY(tina->screen->stage()->isVisible());
        QVERIFY(tina->screen->stage()->strokeLayer()->drawingEnabled());
        tina->tap("annotate");
        QVERIFY(!tina->screen->state().annotating);
        QVERIFY(!tina->screen->state().miniMode);
        QCOMPARE(outside.calls, QStringList{"exitMini"});
    }

    // The shared window closed (or the screen unplugged): the share ends as the tutor's
    // own stop ends it, also when the source goes while the share is still starting.
    void aSourceThatEndsEndsTheShare_data()
    {
        QTest::addColumn<bool>("whileStarting");
        QTest::newRow("mid-share") << false;
        QTest::newRow("while the share starts") << true;
    }

    void aSourceThatEndsEndsTheShare()
    {
        QFETCH(bool, whileStarting);
        ScriptedExternals outside;
        outside.source = rtc::DesktopCapturerSource{QStringLiteral("window:1:7/00"), QStringLiteral("Notes"), {},
                                                    rtc::DesktopCapturerSource::Type::Window};
        if (whileStarting)
            outside.held << QStringLiteral("enterMini");
        Lesson lesson;
        const auto tina = lesson.seat(QStringLiteral("tina"), QStringLiteral("tutor"));
        const auto ana = lesson.seat(QStringLiteral("ana"));
        tina->tap("share");
        QTRY_VERIFY(tina->screen->state().screenShare);
        QTRY_VERIFY(ana->screen->stage()->strokeLayer());

        emit outside.tracks.constFirst()->ended();
        if (whileStarting) {
            QVERIFY(tina->screen->state().screenShare);
            outside.release(QStringLiteral("enterMini"));
        }
        QTRY_VERIFY(!tina->screen->state().screenShare);
        QTRY_VERIFY(!tina->screen->state().shareBusy);
        QVERIFY(!tina->screen->state().miniMode);
        QVERIFY(outside.tracks.constFirst()->isStopped());
        QCOMPARE(tina->control<room_controls::CallControl>("share")->label(), i18n::tr(QStringLiteral("room.shareScreen")));
        QTRY_VERIFY(!ana->screen->stage()->strokeLayer());
    }

    void wholeScreenAnnotationUsesTheOverlay_data()
    {
        QTest::addColumn<bool>("overlayAvailable");
        QTest::newRow("overlay window") << true;
        QTest::newRow("no overlay: the stage") << false;
    }

    void wholeScreenAnnotationUsesTheOverlay()
    {
        QFETCH(bool, overlayAvailable);
        ScriptedExternals outside;
        outside.overlayAvailable = overlayAvailable;
        outside.source = rtc::DesktopCapturerSource{QStringLiteral("screen:0"), QStringLiteral("Display"), {},
                                                    rtc::DesktopCapturerSource::Type::Screen};
        outside.agrees = true;
        Lesson lesson;
        const auto tina = lesson.seat(QStringLiteral("tina"), QStringLiteral("tutor"));
        tina->tap("share");
        QTRY_VERIFY(tina->screen->state().miniMode);
        outside.calls.clear();
        tapPanel(tina->screen->miniCallPanel(), "annotate");
        QTRY_VERIFY(tina->screen->state().annotating);
        if (!overlayAvailable) {
            QCOMPARE(outside.calls, (QStringList{"exitMini", "enterAnnotation"}));
            QVERIFY(!tina->screen->state().overlayMode);
            QVERIFY(tina->screen->stage()->strokeLayer()->drawingEnabled());
            return;
        }
        QCOMPARE(outside.calls, (QStringList{"exitMini", "enterAnnotation", "clickThrough:0", "excluded:false"}));
        QVERIFY(tina->screen->state().overlayMode);
        AnnotationOverlayScreen* overlay = tina->screen->annotationOverlayScreen();
        QVERIFY(overlay && overlay->isVisible());

        // Done goes back to the mini window while the share goes on.
        outside.calls.clear();
        PressScale* done = overlay->control(QStringLiteral("done"));
        QTest::mouseClick(done, Qt::LeftButton, {}, done->rect().center());
        QTRY_VERIFY(tina->screen->state().miniMode);
        QCOMPARE(outside.calls, (QStringList{"excluded:true", "exitAnnotation", "enterMini", "excluded:true"}));
        QVERIFY(!tina->screen->state().overlayMode);
        QVERIFY(!tina->screen->state().annotating);
        QTRY_VERIFY(!tina->screen->annotationOverlayScreen());

        // Stopping from the overlay leaves every window mode.
        tapPanel(tina->screen->miniCallPanel(), "annotate");
        QTRY_VERIFY(tina->screen->state().overlayMode);
        outside.calls.clear();
        PressScale* stop = tina->screen->annotationOverlayScreen()->control(QStringLiteral("stopShare"));
        QTest::mouseClick(stop, Qt::LeftButton, {}, stop->rect().center());
        QTRY_VERIFY(!tina->screen->state().shareBusy);
        QVERIFY(!tina->screen->state().screenShare);
        QVERIFY(!tina->screen->state().overlayMode);
        QCOMPARE(outside.calls, (QStringList{"excluded:true", "exitAnnotation", "excluded:false"}));
        QVERIFY(sharesOf(*tina->room).isEmpty());
    }

    void screenRemovedDuringAWaitUndoesTheStep_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QStringList>("undo");
        QTest::newRow("entering the mini window")
            << QStringLiteral("enterMini") << QStringList{"excluded:true", "exitMini", "excluded:false"};
        QTest::newRow("entering the overlay")
            << QStringLiteral("enterAnnotation") << QStringList{"clickThrough:0", "excluded:false", "excluded:true",
                                                                "exitAnnotation"};
    }

    void screenRemovedDuringAWaitUndoesTheStep()
    {
        QFETCH(QString, held);
        QFETCH(QStringList, undo);
        ScriptedExternals outside;
        outside.overlayAvailable = true;
        outside.agrees = true;
        outside.source = rtc::DesktopCapturerSource{QStringLiteral("screen:0"), QStringLiteral("Display"), {},
                                                    rtc::DesktopCapturerSource::Type::Screen};
        Lesson lesson;
        const auto tina = lesson.seat(QStringLiteral("tina"), QStringLiteral("tutor"));
        if (held == QLatin1String("enterAnnotation")) {
            tina->tap("share");
            QTRY_VERIFY(tina->screen->state().miniMode);
            outside.held << held;
            tapPanel(tina->screen->miniCallPanel(), "annotate");
        } else {
            outside.held << held;
            tina->tap("share");
        }
        QTRY_VERIFY(outside.calls.contains(held));
        outside.calls.clear();
        tina->screen.reset();
        outside.release(held);
        // The removal's own release runs at once; the step in flight then undoes itself.
        const auto windowCalls = [&outside, &undo] {
            const QStringList filtered =
                outside.calls.filter(QRegularExpression(QStringLiteral("^(excluded|exitMini|exitAnnotation|clickThrough)")));
            return filtered.mid(qMax(0, filtered.size() - undo.size()));
        };
        QTRY_COMPARE(windowCalls(), undo);
    }

    void shareTapWhileStartingDoesNothing()
    {
        ScriptedExternals outside;
        outside.held << QStringLiteral("pick");
        Lesson lesson;
        const auto tina = lesson.seat(QStringLiteral("tina"), QStringLiteral("tutor"));
        tina->tap("share");
        tina->tap("share");
        QCOMPARE(outside.calls.count(QStringLiteral("pick")), 1);
        outside.release(QStringLiteral("pick"));
        QTRY_VERIFY(!tina->screen->state().shareBusy);
        QCOMPARE(outside.calls.count(QStringLiteral("pick")), 1);
    }

    void studentSeesNoShareControls()
    {
        Lesson lesson;
        const auto ana = lesson.seat(QStringLiteral("ana"));
        const auto tina = lesson.seat(QStringLiteral("tina"), QStringLiteral("tutor"));
        for (const char* name : {"share", "annotate", "clear"})
            QVERIFY2(!ana->control(name)->isVisible(), name);
        QVERIFY(tina->control("share")->isVisible());
        QVERIFY(!tina->control("annotate")->isVisible());
    }

    void participantsSeeEachOthersTilesChatAndHands()
    {
        Lesson lesson;
        const auto tina = lesson.seat(QStringLiteral("tina"), QStringLiteral("tutor"));
        const auto ana = lesson.seat(QStringLiteral("ana"));
        const QString you = i18n::tr(QStringLiteral("room.you"));
        QTRY_COMPARE(ana->tileNames(), (QStringList{"TINA", you}));
        QTRY_COMPARE(tina->tileNames(), (QStringList{you, "ANA"}));
        QVERIFY(ana->tileOf(QStringLiteral("TINA"))->tile().tutor);
        QVERIFY(ana->tileOf(QStringLiteral("TINA"))->tile().muted);

        // Enter and the send button both send; blanks only just clear the composer.
        ana->tap("chat");
        room_chat::ChatPanel* anaChat = ana->screen->chatPanel();
        QVERIFY(anaChat->emptyNote()->isVisible());
        anaChat->composer()->setText(QStringLiteral("<b>hello</b>"));
        QTest::keyClick(anaChat->composer(), Qt::Key_Return);
        anaChat->composer()->setText(QStringLiteral("   "));
        click(anaChat->sendButton());
        QCOMPARE(anaChat->composer()->text(), QString());
        anaChat->composer()->setText(QStringLiteral("second"));
        click(anaChat->sendButton());
        QCOMPARE(anaChat->items().size(), 2);
        QVERIFY(!anaChat->emptyNote()->isVisible());

        auto* tinaChatButton = tina->control<room_controls::RoundBtn>("chat");
        QTRY_COMPARE(tinaChatButton->count(), 2);
        tina->tap("chat");
        QCOMPARE(tinaChatButton->count(), 0);
        const QList<QWidget*> items = tina->screen->chatPanel()->items();
        QCOMPARE(items.size(), 2);
        auto* text = items.constFirst()->findChildren<QLabel*>().constLast();
        QCOMPARE(text->text(), QStringLiteral("<b>hello</b>"));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        click(tina->screen->chatPanel()->closeButton());
        QVERIFY(!tina->screen->chatPanel()->isVisible());
        anaChat->composer()->setText(QStringLiteral("after the close"));
        QTest::keyClick(anaChat->composer(), Qt::Key_Return);
        QTRY_COMPARE(tinaChatButton->count(), 1);

        tina->tap("hand");
        QTRY_VERIFY(ana->tileOf(QStringLiteral("TINA"))->tile().handRaised);
        QVERIFY(tina->control<room_controls::RoundBtn>("hand")->isLit());
        QCOMPARE(tina->control("hand")->toolTip(), i18n::tr(QStringLiteral("room.lowerHand")));
        tina->tap("hand");
        QTRY_VERIFY(!ana->tileOf(QStringLiteral("TINA"))->tile().handRaised);
    }

    // A room event redraws what it changed: a chat message that arrives while the chat is
    // closed lights the chat button's count and leaves the tiles and the call controls be.
    void anEventRedrawsOnlyWhatItChanged()
    {
        Lesson lesson;
        const auto tina = lesson.seat(QStringLiteral("tina"), QStringLiteral("tutor"));
        const auto ana = lesson.seat(QStringLiteral("ana"));
        QTRY_COMPARE(tina->tileNames().size(), 2);
        QTest::qWait(50);

        PaintLog log;
        auto* chatButton = tina->control<room_controls::RoundBtn>("chat");
        QWidget* mic = tina->control<QWidget>("mic");
        log.watch(chatButton);
        log.watch(mic);
        log.watch(tina->screen.get());
        for (room_stage::TileView* tile : tina->screen->stage()->tiles())
            log.watch(tile);

        ana->tap("chat");
        ana->screen->chatPanel()->composer()->setText(QStringLiteral("hello"));
        QTest::keyClick(ana->screen->chatPanel()->composer(), Qt::Key_Return);
        QTRY_COMPARE(chatButton->count(), 1);
        QTRY_VERIFY(!log.regionOf(chatButton).isEmpty());

        QVERIFY(log.regionOf(mic).isEmpty());
        for (room_stage::TileView* tile : tina->screen->stage()->tiles())
            QVERIFY2(log.regionOf(tile).isEmpty(), qPrintable(tile->tile().name));
        // The screen paints only behind the button, not its whole area.
        const QRect screenPainted = log.regionOf(tina->screen.get()).boundingRect();
        QVERIFY2(!screenPainted.contains(mic->geometry()), qPrintable(QStringLiteral("%1 x %2").arg(screenPainted.width()).arg(screenPainted.height())));
    }

    void emptyStageSaysWhatItWaitsFor()
    {
        Lesson lesson;
        const auto tina = lesson.seat(QStringLiteral("tina"), QStringLiteral("tutor"));
        const auto waiting = [](const Seat& seat) { return seat.screen->stage()->waitingLabel()->text(); };
        // A tutor alone waits for students, not for a tutor's camera.
        QTRY_COMPARE(waiting(*tina), i18n::tr(QStringLiteral("room.waitingStudents")));
        const auto ana = lesson.seat(QStringLiteral("ana"));
        QTRY_COMPARE(waiting(*tina), i18n::tr(QStringLiteral("room.noCameraOn")));
        QTRY_COMPARE(waiting(*ana), i18n::tr(QStringLiteral("room.waitingTutor")));
    }

    void keyboardReachesTheChatAndTheLeaveQuestion()
    {
        Lesson lesson;
        const auto ana = lesson.seat(QStringLiteral("ana"));
        ana->tap("chat");
        QCOMPARE(ana->screen->focusWidget(), ana->screen->chatPanel()->composer());

        auto* confirm = ana->screen->findChild<room_leave::LeaveConfirm*>();
        ana->tap("leave");
        QVERIFY(confirm->isVisible());
        // The question takes the keyboard: Tab moves between its two buttons only.
        QCOMPARE(ana->screen->focusWidget(), confirm->stayButton());
        QTest::keyClick(ana->screen->focusWidget(), Qt::Key_Tab);
        QCOMPARE(ana->screen->focusWidget(), confirm->leaveButton());
        QTest::keyClick(ana->screen->focusWidget(), Qt::Key_Tab);
        QCOMPARE(ana->screen->focusWidget(), confirm->stayButton());
        // Esc answers "stay", and the keyboard goes back where it was.
        QTest::keyClick(ana->screen->focusWidget(), Qt::Key_Escape);
        QVERIFY(!confirm->isVisible());
        QVERIFY(!ana->screen->state().confirmLeave);
        QCOMPARE(ana->screen->focusWidget(), ana->screen->chatPanel()->composer());
        // Space on the focused leave button leaves.
        ana->tap("leave");
        QTest::keyClick(ana->screen->focusWidget(), Qt::Key_Tab);
        QTest::keyClick(ana->screen->focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(ana->wentTo, QStringList{"home"});
    }

    void studentSeesTheTutorsStrokesOverAShare()
    {
        Lesson lesson;
        const auto tina = lesson.seat(QStringLiteral("tina"), QStringLiteral("tutor"));
        const auto ana = lesson.seat(QStringLiteral("ana"));
        auto share = rtc::makeShared(new rtc::LocalVideoTrack(rtc::TrackSource::ScreenShare, QSize(1600, 900), 15, 1));
        awaitTask(tina->room->localParticipant()->publishVideoTrack(share));
        QImage picture(1600, 900, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        share->feedFrame(picture);

        QTRY_VERIFY(ana->screen->stage()->strokeLayer());
        QTRY_VERIFY(tina->control("annotate")->isVisible());
        QVERIFY(!ana->control("annotate")->isVisible());
        QVERIFY(!tina->screen->stage()->strokeLayer()->drawingEnabled());
        tina->tap("annotate");
        QVERIFY(tina->screen->state().annotating);
        AnnotationOverlay* layer = tina->screen->stage()->strokeLayer();
        QVERIFY(layer->drawingEnabled());

        const QPointF middle = QRectF(layer->rect()).center();
        sendMouse(layer, QEvent::MouseButtonPress, middle, Qt::LeftButton);
        for (int step = 1; step <= 6; ++step)
            sendMouse(layer, QEvent::MouseMove, middle + QPointF(step * 10, step * 4), Qt::LeftButton);
        sendMouse(layer, QEvent::MouseButtonRelease, middle + QPointF(60, 24), Qt::NoButton);

        QTRY_COMPARE(ana->screen->stage()->strokeLayer()->strokes().size(), 1);
        QTRY_COMPARE(ana->screen->stage()->strokeLayer()->strokes().constFirst().points.size(), 7);
        QVERIFY(tina->control("clear")->isVisible());

        // The gallery has no stroke layer until the speaker view is back.
        ana->tap("view");
        QVERIFY(!ana->screen->stage()->strokeLayer());
        ana->tap("view");
        QVERIFY(ana->screen->stage()->strokeLayer());

        tina->tap("clear");
        QTRY_VERIFY(ana->screen->stage()->strokeLayer()->strokes().isEmpty());
    }
};

QTEST_MAIN(TestRoomScreen)
#include "tst_room_screen.moc"
