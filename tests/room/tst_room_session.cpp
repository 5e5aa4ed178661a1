/*
 * Runs whole lessons through the fixture's room hub: sessions with different roles join one room,
 * chat, draw and raise hands, and the tests compare what each session holds with the packets a
 * bare client recorded. A sender's own session shows an action at once, while the others are
 * polled until it arrives. To prove that something was not sent or was ignored, the tests send a
 * chat marker after it and wait for that, relying on packets arriving in the order they were sent.
 */
#include "app/room/room_session.h"
#include "platform/rtc/room_listener.h"
#include "platform/system/clock.h"
#include "tests/rtc/room_fixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A member of the lesson: a room joined through the hub, with a session subscribed before
// the connection so that nothing sent on arrival is missed.
struct Member {
    // Members are destroyed in reverse order, so the session goes first. It was given plain
    // pointers to the listener and the room, which therefore have to be declared before it.
    rtc::RoomPtr room;
    std::shared_ptr<rtc::RoomListener> listener;
    std::unique_ptr<RoomSession> session;
};

// What an observer saw: "type" or "type:points" per packet, in order.
QString summaryOf(const QByteArray& packet)
{
    const std::optional<RoomMsg> message = decodeRoomMsg(packet);
    if (!message)
        return QStringLiteral("undecodable");
    // The parts are chosen by which fields a message type has: a begin with one point gives
    // "annot.begin:1", a chat line "chat:hello", and a clear, having none of them, just its type.
    return std::visit(
        [](const auto& m) {
            using Message = std::decay_t<decltype(m)>;
            QString text = QString::fromLatin1(Message::type);
            if constexpr (requires { m.points; })
                text += QLatin1Char(':') + QString::number(m.points.size());
            if constexpr (requires { m.strokes; })
                text += QLatin1Char(':') + QString::number(m.strokes.size());
            if constexpr (requires { m.raised; })
                text += m.raised ? QStringLiteral(":up") : QStringLiteral(":down");
            if constexpr (requires { m.text; })
                text += QLatin1Char(':') + m.text;
            return text;
        },
        *message);
}

struct Lesson : RoomFixture {
    Member join(const QString& identity, const QString& role)
    {
        Member member;
        member.room = rtc::Room::create();
        member.listener = member.room->createListener();
        // The session learns its role from this flag and the hub from the token below; both come
        // from one argument so that they can't disagree.
        member.session = std::make_unique<RoomSession>(role == QStringLiteral("tutor"), member.listener.get(),
                                                       member.room.get());
        awaitTask(member.room->connect(service->roomHubUrl().toString(), token(identity, QStringLiteral("lesson-1"), role)));
        admit(member.room.get());
        return member;
    }

    // Waits until everyone present has heard of the newcomer, so that what they send on
    // its arrival comes before what a test does next.
    void admit(rtc::Room* newcomer)
    {
        // The newcomer is added first, so with three present each room, its own included, has to
        // list two others. A room stays in the list after disconnecting, so a later join would
        // wait for a count that is no longer reached.
        present.append(newcomer);
        for (rtc::Room* room : std::as_const(present))
            QTRY_COMPARE(room->remoteParticipants().size(), present.size() - 1);
        // The participant lists can be complete while the join events still wait in the queue.
        // Delivering them here lets the sessions answer the newcomer before the test's next step.
        QCoreApplication::processEvents();  // the queued join events
    }

    // Plain pointers that own nothing: a room has to outlive every later join, since admit() asks
    // each of them again.
    QList<rtc::Room*> present;
};

// A bare client that records every packet it receives and sends packets by hand.
struct Observer {
    // The log is built from the room, so the room has to be declared first. Both exist before the
    // constructor connects, which is why packets sent on arrival are recorded too.
    rtc::RoomPtr room;
    EventLog log;

    Observer(Lesson& lesson, const QString& identity, const QString& role = QStringLiteral("student"))
        : room(rtc::Room::create()), log(room, {rtc::RoomEventKind::DataReceived})
    {
        awaitTask(room->connect(lesson.service->roomHubUrl().toString(),
                                lesson.token(identity, QStringLiteral("lesson-1"), role)));
        lesson.admit(room.get());
    }
    QStringList seen() const
    {
        // Rebuilt from the log at each call, so a QTRY_COMPARE on seen() notices packets that
        // arrive while it polls.
        QStringList summaries;
        for (const rtc::RoomEvent& event : *log.events)
            summaries.append(summaryOf(event.data));
        return summaries;
    }
    void send(const RoomMsg& message)
    {
        // Goes straight to the room, past the trimming and role checks of a RoomSession, so tests
        // can send what a session would not. The message has to be encodable, with finite numbers,
        // as the result is dereferenced.
        awaitTask(room->localParticipant()->publishData(*encodeRoomMsg(message)));
    }
    void sendRaw(const QByteArray& packet) { awaitTask(room->localParticipant()->publishData(packet)); }
};

// Gives a stroke of extensions + 1 points, 0.01 apart: 9 extensions run from x = 0.1 to 0.19.
// Waiting for endStroke() means the points still held back have been sent on return.
void drawStroke(RoomSession& session, int extensions)
{
    session.beginStroke(QStringLiteral("#F5C542"), StrokePoint::packed(0.1, 0.1), 0.004);
    for (int i = 1; i <= extensions; ++i)
        session.extendStroke(StrokePoint::packed(0.1 + i * 0.01, 0.1));
    awaitTask(session.endStroke());
}

}  // namespace

class TestRoomSession : public QObject {
    Q_OBJECT

private slots:
    void chatLinesTravelToTheOthers()
    {
        Lesson lesson;
        Member tina = lesson.join(QStringLiteral("tina"), QStringLiteral("tutor"));
        Member ana = lesson.join(QStringLiteral("ana"), QStringLiteral("student"));
        Observer raw(lesson, QStringLiteral("raw"));

        awaitTask(ana.session->sendChat(QStringLiteral("  hello \n")));
        // Nothing is left of this text after trimming, so it is neither listed nor sent: three
        // calls give two lines.
        awaitTask(ana.session->sendChat(QStringLiteral(" \t ")));
        awaitTask(ana.session->sendChat(QString(2500, QLatin1Char('x'))));

        QCOMPARE(ana.session->chat().size(), 2);
        const RoomChatLine mine = ana.session->chat().first();
        QCOMPARE(mine.senderName, QStringLiteral("ANA"));
        QCOMPARE(mine.text, QStringLiteral("hello"));
        QVERIFY(mine.mine);
        QVERIFY(mine.id.startsWith(QStringLiteral("ana-")));
        // One's own lines are listed but don't count as received.
        QCOMPARE(ana.session->chatReceivedCount(), 0);

        QTRY_COMPARE(tina.session->chat().size(), 2);
        const RoomChatLine theirs = tina.session->chat().first();
        QCOMPARE(theirs.id, mine.id);
        QCOMPARE(theirs.senderName, QStringLiteral("ANA"));
        QCOMPARE(theirs.text, QStringLiteral("hello"));
        QVERIFY(!theirs.mine);
        QCOMPARE(tina.session->chat().last().text, QString(2000, QLatin1Char('x')));
        QTRY_COMPARE(raw.seen(), (QStringList{QStringLiteral("chat:hello"), QStringLiteral("chat:") + QString(2000, QLatin1Char('x'))}));

        // A repeated id is counted but not listed again; an empty text or an impossible
        // time is dropped altogether.
        QSignalSpy changes(tina.session.get(), &RoomSession::changed);
        // The spy starts after ana's two lines have arrived, so it sees only what these four
        // packets cause.
        raw.send(ChatMsg{mine.id, QStringLiteral("again"), 1});
        raw.send(ChatMsg{QStringLiteral("raw-1"), QString(), 1});
        raw.send(ChatMsg{QStringLiteral("raw-2"), QStringLiteral("late"), 8640000000000001});
        raw.send(ChatMsg{QStringLiteral("raw-3"), QStringLiteral("last"), 1700000000000});
        // Two lines from ana, the repeated id and "last" make 4. The repeat signals a change for
        // the count alone, so there are two signals but only three listed lines. As "last" was
        // sent last, the two dropped packets have been dealt with by then.
        QTRY_COMPARE(tina.session->chatReceivedCount(), 4);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(tina.session->chat().size(), 3);
        QCOMPARE(tina.session->chat().last().senderName, QStringLiteral("RAW"));
        QCOMPARE(tina.session->chat().last().at, QDateTime::fromMSecsSinceEpoch(1700000000000));
    }

    void handsFollowRaisingLeavingAndJoining()
    {
        Lesson lesson;
        Member tina = lesson.join(QStringLiteral("tina"), QStringLiteral("tutor"));
        Member ana = lesson.join(QStringLiteral("ana"), QStringLiteral("student"));
        Observer raw(lesson, QStringLiteral("raw"));

        awaitTask(ana.session->setHand(true));
        QVERIFY(ana.session->handRaised());
        QTRY_COMPARE(tina.session->raisedHands(), QStringList{QStringLiteral("ana")});
        // raisedHands() covers everyone in the room, handRaised() only the session's own member.
        QVERIFY(!tina.session->handRaised());

        // Lowering an already lowered hand changes nothing here but is still sent.
        QSignalSpy changes(tina.session.get(), &RoomSession::changed);
        awaitTask(tina.session->setHand(false));
        QCOMPARE(changes.size(), 0);
        QTRY_COMPARE(raw.seen(), (QStringList{QStringLiteral("hand:up"), QStringLiteral("hand:down")}));

        // A newcomer is told about the raised hand (also those already present hear it).
        Member ben = lesson.join(QStringLiteral("ben"), QStringLiteral("student"));
        QTRY_COMPARE(ben.session->raisedHands(), QStringList{QStringLiteral("ana")});
        // Three and not four: ana's session repeats its raised hand for ben, while tina's, with
        // its hand down, stays silent.
        QTRY_COMPARE(raw.seen().size(), 3);
        QCOMPARE(raw.seen().last(), QStringLiteral("hand:up"));

        // The room is closed without lowering the hand first, so the others have to drop it on
        // hearing that ana has left.
        awaitTask(ana.room->disconnect());
        QTRY_VERIFY(tina.session->raisedHands().isEmpty());
        QTRY_VERIFY(ben.session->raisedHands().isEmpty());
    }

    void strokePointsGoOutInBatches()
    {
        Lesson lesson;
        Member tina = lesson.join(QStringLiteral("tina"), QStringLiteral("tutor"));
        Member ana = lesson.join(QStringLiteral("ana"), QStringLiteral("student"));
        Observer raw(lesson, QStringLiteral("raw"));

        drawStroke(*tina.session, 9);

        // The begin carries the first point. The nine extensions go out as 4 + 4, and endStroke()
        // sends the remaining one before the end packet.
        QTRY_COMPARE(raw.seen().size(), 5);
        QCOMPARE(raw.seen(), (QStringList{"annot.begin:1", "annot.append:4", "annot.append:4", "annot.append:1", "annot.end"}));
        QCOMPARE(tina.session->strokes().size(), 1);
        const AnnotStroke local = tina.session->strokes().first();
        QCOMPARE(local.points.size(), 10);
        QVERIFY(local.key.startsWith(QStringLiteral("tina:")));
        QTRY_COMPARE(ana.session->strokes().size(), 1);
        // The stroke is listed as soon as its begin arrives, with one point, so the full length
        // needs a wait of its own.
        QTRY_COMPARE(ana.session->strokes().first().points.size(), 10);
        const AnnotStroke received = ana.session->strokes().first();
        // A key is the sender's identity, a colon and the id from the packet. Both sides arrive at
        // the same key, and equal ids from two tutors stay apart.
        QCOMPARE(received.key, local.key);
        QCOMPARE(received.userId, QStringLiteral("tina"));
        QCOMPARE(received.color, QStringLiteral("#F5C542"));
        QCOMPARE(received.width, 0.004);
        QCOMPARE(received.points, local.points);
    }

    void onlyTheTutorsAnnotationsApply()
    {
        Lesson lesson;
        Member tina = lesson.join(QStringLiteral("tina"), QStringLiteral("tutor"));
        Member ana = lesson.join(QStringLiteral("ana"), QStringLiteral("student"));
        Observer student(lesson, QStringLiteral("sam"));
        Observer tutor(lesson, QStringLiteral("tom"), QStringLiteral("tutor"));

        // A student's session draws nothing and sends nothing.
        QSignalSpy anaChanges(ana.session.get(), &RoomSession::changed);
        // These calls are stopped by the session's own role, before anything reaches the room.
        ana.session->beginStroke(QStringLiteral("#000000"), {0.5, 0.5}, 0.004);
        ana.session->extendStroke({0.6, 0.6});
        awaitTask(ana.session->clearAnnotations());
        QVERIFY(ana.session->strokes().isEmpty());
        QCOMPARE(anaChanges.size(), 0);

        drawStroke(*tina.session, 1);
        QTRY_COMPARE(ana.session->strokes().size(), 1);

        const AnnotBeginMsg forged{QStringLiteral("f"), QStringLiteral("#FF0000"), 0.5, {{0, 0}}};
        // A begin, a sync and a clear from a student each have to be ignored; an applied begin or
        // sync would show up as an extra stroke below.
        student.send(forged);
        student.send(AnnotSyncMsg{{forged}});
        student.send(AnnotClearMsg{});
        // An append whose begin was never seen creates no stroke, which is why the count below
        // stays at two.
        tutor.send(AnnotAppendMsg{QStringLiteral("unknown"), {{0.2, 0.2}}});
        tutor.send(AnnotBeginMsg{QStringLiteral("s1"), QStringLiteral("#00FF00"), 0.003, {{0.1, 0.1}}});
        tutor.send(AnnotAppendMsg{QStringLiteral("s1"), {{0.2, 0.2}, {0.3, 0.3}}});
        tutor.send(AnnotEndMsg{QStringLiteral("s1")});
        // Chat is open to students, so this line gets through. Each earlier send was awaited, so
        // once it is listed the packets before it are taken as handled.
        student.send(ChatMsg{QStringLiteral("sam-1"), QStringLiteral("marker"), 1});

        QTRY_COMPARE(tina.session->chat().size(), 1);
        QTRY_COMPARE(ana.session->chat().size(), 1);
        // A tutor's session applies another tutor's strokes as well: tina's own comes first, then
        // tom's with 1 + 2 points.
        for (RoomSession* session : {tina.session.get(), ana.session.get()}) {
            const QList<AnnotStroke> strokes = session->strokes();
            QCOMPARE(strokes.size(), 2);
            QCOMPARE(strokes.first().userId, QStringLiteral("tina"));
            QCOMPARE(strokes.last().key, QStringLiteral("tom:s1"));
            QCOMPARE(strokes.last().points.size(), 3);
        }

        // Clearing removes the clearer's strokes only, here and there.
        awaitTask(tina.session->clearAnnotations());
        QCOMPARE(tina.session->strokes().size(), 1);
        QTRY_COMPARE(ana.session->strokes().size(), 1);
        QCOMPARE(ana.session->strokes().first().userId, QStringLiteral("tom"));
    }

    void tutorStrokesAreSyncedToNewcomers()
    {
        Lesson lesson;
        Member tina = lesson.join(QStringLiteral("tina"), QStringLiteral("tutor"));
        Member ana = lesson.join(QStringLiteral("ana"), QStringLiteral("student"));
        drawStroke(*tina.session, 3);
        drawStroke(*tina.session, 5);
        QTRY_COMPARE(ana.session->strokes().size(), 2);
        // Waits for the last point of the second stroke, so the newcomers below meet a finished
        // drawing.
        QTRY_COMPARE(ana.session->strokes().last().points.size(), 6);

        Observer raw(lesson, QStringLiteral("raw"));
        // One packet carries both strokes, and only tina's session sends it; ana holds the same
        // strokes but, as a student, doesn't pass them on.
        QTRY_COMPARE(raw.seen(), QStringList{QStringLiteral("annot.sync:2")});
        Member ben = lesson.join(QStringLiteral("ben"), QStringLiteral("student"));
        QTRY_COMPARE(ben.session->strokes().size(), 2);
        QCOMPARE(ben.session->strokes(), tina.session->strokes());
        // Those already present replace the tutor's strokes rather than adding them again.
        QTRY_COMPARE(raw.seen().size(), 2);
        // By now ana has received two syncs of two strokes each; adding instead of replacing would
        // leave six.
        QCOMPARE(ana.session->strokes(), tina.session->strokes());
    }

    void annotationsInTheStreamStayLocal()
    {
        Lesson lesson;
        Member tina = lesson.join(QStringLiteral("tina"), QStringLiteral("tutor"));
        Member ana = lesson.join(QStringLiteral("ana"), QStringLiteral("student"));
        Observer raw(lesson, QStringLiteral("raw"));
        drawStroke(*tina.session, 1);
        QTRY_COMPARE(raw.seen().size(), 3);
        // Drops the begin, append and end of the first stroke, so that the list checked below
        // starts with the switch.
        raw.log.events->clear();

        // Switching on removes tina's strokes here and sends one clear, as the others still show
        // what was drawn before.
        awaitTask(tina.session->setAnnotationsInStream(true));
        QVERIFY(tina.session->annotationsInStream());
        QVERIFY(tina.session->strokes().isEmpty());
        QTRY_VERIFY(ana.session->strokes().isEmpty());

        // From here strokes are kept in tina's session alone. The clear in between removes the
        // first stroke locally, which leaves one.
        drawStroke(*tina.session, 5);
        awaitTask(tina.session->clearAnnotations());
        drawStroke(*tina.session, 2);
        QCOMPARE(tina.session->strokes().size(), 1);
        Member ben = lesson.join(QStringLiteral("ben"), QStringLiteral("student"));  // no sync either

        awaitTask(tina.session->setAnnotationsInStream(false));
        QVERIFY(tina.session->strokes().isEmpty());
        awaitTask(tina.session->sendChat(QStringLiteral("marker")));
        // The single clear is the one from switching on. The two strokes, the clear between them,
        // ben's arrival and switching off have added no packet ahead of the marker.
        QTRY_COMPARE(raw.seen(), (QStringList{QStringLiteral("annot.clear"), QStringLiteral("chat:marker")}));
        QVERIFY(ben.session->strokes().isEmpty());

        // Switching on with no strokes of one's own sends nothing.
        awaitTask(tina.session->setAnnotationsInStream(true));
        awaitTask(tina.session->sendChat(QStringLiteral("marker 2")));
        // The clear and two markers: nothing was drawn since switching off, so this switch had
        // nothing to clear.
        QTRY_COMPARE(raw.seen().size(), 3);
        QCOMPARE(raw.seen().last(), QStringLiteral("chat:marker 2"));
    }

    // Without a room, as before it is connected: the empty identity, "Guest", nothing sent.
    void keepsTheNewest200LinesAndStrokes()
    {
        // With time standing still, all ids are made in the same millisecond, so time alone can't
        // keep the stroke keys apart.
        platform::ManualClock frozen(QDateTime::fromMSecsSinceEpoch(1700000000000));
        platform::setClock(&frozen);
        RoomSession session(true, nullptr, nullptr);
        // One more than the limit of 200: line "0" and the first stroke fall out, leaving "1" to
        // "200".
        for (int i = 0; i < 201; ++i) {
            awaitTask(session.sendChat(QString::number(i)));
            session.beginStroke(QStringLiteral("#000000"), {0, 0}, 0.004);
        }
        // Only the newest stroke is still open; starting it left the earlier ones with their
        // single point.
        session.extendStroke({1, 1});
        // Done before the first check, because a failing QCOMPARE leaves the function at once and
        // the global clock would then point at a destroyed local.
        platform::setClock(nullptr);

        const QList<RoomChatLine> chat = session.chat();
        QCOMPARE(chat.size(), 200);
        QCOMPARE(chat.first().text, QStringLiteral("1"));
        QCOMPARE(chat.last().text, QStringLiteral("200"));
        QCOMPARE(chat.last().senderName, QStringLiteral("Guest"));
        // An id starts with the identity and a dash; with an empty identity the dash comes first.
        QVERIFY(chat.last().id.startsWith(QLatin1Char('-')));
        const QList<AnnotStroke> strokes = session.strokes();
        QCOMPARE(strokes.size(), 200);
        QCOMPARE(strokes.last().points.size(), 2);
        QCOMPARE(strokes.first().points.size(), 1);
        QVERIFY(strokes.first().key != strokes.last().key);

        awaitTask(session.setHand(true));
        // One raised hand whose identity is the empty string, which differs from an empty list.
        QCOMPARE(session.raisedHands(), QStringList{QString()});
        QVERIFY(session.handRaised());
    }

    void endedSessionsIgnoreTheRoom()
    {
        Lesson lesson;
        Member tina = lesson.join(QStringLiteral("tina"), QStringLiteral("tutor"));
        Member ana = lesson.join(QStringLiteral("ana"), QStringLiteral("student"));
        Member ben = lesson.join(QStringLiteral("ben"), QStringLiteral("student"));
        awaitTask(tina.session->sendChat(QStringLiteral("before")));
        QTRY_COMPARE(ana.session->chat().size(), 1);

        QSignalSpy changes(ana.session.get(), &RoomSession::changed);
        // The spy is already watching and still counts zero at the end, so dispose() empties the
        // session without signalling a change.
        ana.session->dispose();
        QVERIFY(ana.session->chat().isEmpty());
        // Destroys the session while its room and listener live on; the packets sent below must
        // not reach the deleted object.
        ben.session.reset();
        awaitTask(tina.session->sendChat(QStringLiteral("after")));
        awaitTask(tina.session->setHand(true));
        Observer raw(lesson, QStringLiteral("raw"));
        raw.send(ChatMsg{QStringLiteral("raw-1"), QStringLiteral("marker"), 1});
        // "before", "after" and the marker. Once tina has the marker, ana's session is checked to
        // have taken in neither the chat nor tina's raised hand.
        QTRY_COMPARE(tina.session->chat().size(), 3);
        QCOMPARE(changes.size(), 0);
        QVERIFY(ana.session->chat().isEmpty());
        QVERIFY(ana.session->raisedHands().isEmpty());
    }
};

QTEST_MAIN(TestRoomSession)
#include "tst_room_session.moc"
