/*
 * Runs the student's and the tutor's timetable controllers through starting, stopping, changing
 * user and failing queries, and compares the ids they list. With the embedded store, a started
 * controller gets its data only once drainEvents() has run, so tests write, start, drain and then
 * compare. With ScriptedDocuments the test itself delivers or fails a chosen listen, and the
 * effect is checked straight afterwards. Behaviour common to both roles goes through Subject, with
 * one table row per role. The store and its folder are members shared by the tests and renewed for
 * each row.
 */
#include "app/groups/groups_controller.h"
#include "app/tutor/tutor_groups_controller.h"
#include "platform/cloud/embedded/embedded_documents.h"
#include "tests/cloud/documents/await_task.h"
#include "tests/workspace/scripted_documents.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;
using test_support::await;
using test_support::drainEvents;

namespace {

const QString student = QStringLiteral("student");
const QString tutor = QStringLiteral("tutor");

QStringList idsOf(const auto& records)
{
    QStringList ids;
    for (const auto& record : records)
        ids.append(record.id);
    return ids;
}

// One controller of either role over its own repository, driven the same way: the
// contract both share is tested once with a row per role.
class Subject {
public:
    // Both repositories are built whatever the role, but just one controller is. A role other than
    // "student" gives the tutor's.
    Subject(const QString& role, cloud::Documents& documents)
        : groupsRepository(documents)
        , tutorRepository(documents)
    {
        if (role == student)
            students = std::make_unique<GroupsController>(groupsRepository);
        else
            tutors = std::make_unique<TutorGroupsController>(tutorRepository);
    }

    // Which pointer is set decides the role, here and in the methods below. After destroy() both
    // are null, so none of those that read a controller may be called.
    DataController& controller() const
    {
        return students ? static_cast<DataController&>(*students) : static_cast<DataController&>(*tutors);
    }
    void start(const QString& uid) const
    {
        // Only the student has invitations to look for, so only that start takes an address. It is
        // the same for each uid, which means a restart with another uid still matches the same
        // invitations.
        if (students)
            students->start(uid, QStringLiteral("ana@example.com"));
        else
            tutors->start(uid);
    }
    QStringList groupIds() const { return students ? idsOf(students->groups()) : idsOf(tutors->groups()); }
    QStringList lessonIds() const { return idsOf(lessons()); }
    QList<GroupLesson> lessons() const { return students ? students->lessons() : tutors->lessons(); }
    // The field by which the role's queries find a user's groups and lessons.
    QString linkField() const { return students ? QStringLiteral("enrolledUids") : QStringLiteral("tutorUid"); }
    // Document fields that tie a group or lesson to `uid` for this role.
    ValueMap linkedTo(const QString& uid) const
    {
        // The student's field holds a list of uids, the tutor's a single uid, so test data for one
        // role does not match the other role's queries.
        return students ? ValueMap{{"enrolledUids", ValueList{uid}}} : ValueMap{{"tutorUid", uid}};
    }
    // A lesson of `uid`'s on a day: lessons come newest first, so only dated ones are listed.
    ValueMap lessonOf(const QString& uid, const QString& date = QStringLiteral("2024-05-06")) const
    {
        ValueMap data = linkedTo(uid);
        data.insert("scheduledDate", date);
        data.insert("scheduledTime", "10:00");
        return data;
    }
    // Ends the controllers while the repositories and the document store live on, so a test can
    // still send events to listens whose controller is gone.
    void destroy()
    {
        students.reset();
        tutors.reset();
    }

private:
    // The repositories stand before the controllers built on them: members are destroyed in
    // reverse order, so the controllers go first.
    GroupsRepository groupsRepository;
    TutorRepository tutorRepository;
    std::unique_ptr<GroupsController> students;
    std::unique_ptr<TutorGroupsController> tutors;
};

// Takes its first map by value, so the caller's map stays as it was. The calls here add keys that
// the first map does not have yet.
ValueMap with(ValueMap data, const ValueMap& more)
{
    data.insert(more);
    return data;
}

}  // namespace

// The student's and the tutor's timetable controllers over the embedded document store,
// and over a scripted one where failures and late events must be staged.
class TestTimetableControllers : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> folder;
    // Declared after the folder, so that at destruction the store closes before its directory is
    // deleted.
    std::unique_ptr<cloud::EmbeddedDocuments> store;

    void put(const QString& collection, const QString& id, const ValueMap& data)
    {
        // Waits for the write, so the lines after a put() can count on the document being stored.
        await(store->collection(collection).doc(id).set(data));
    }
    void putMany(const QString& collection, int count, const ValueMap& data)
    {
        cloud::WriteBatch batch = store->batch();
        // Ids are padded to three digits, d000, d001 and so on up to d300 for 301 documents. All
        // writes go into one batch and are committed together.
        for (int i = 0; i < count; ++i)
            batch.set(store->collection(collection).doc(QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0'))), data);
        await(batch.commit());
    }
    // Called from the _data slots. The column name must stay "role", since the tests fetch it by
    // that text.
    void addRoles()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("student") << student;
        QTest::newRow("tutor") << tutor;
    }

private slots:
    void init()
    {
        // Qt Test calls init() before each test and each of its rows, so every one starts with an
        // empty directory and a new store. emplace() also deletes the directory of the row before.
        folder.emplace();
        store = cloud::EmbeddedDocuments::open(folder->path());
    }
    // Runs after each row, which closes the store before the next init() removes the folder
    // beneath it.
    void cleanup() { store.reset(); }

    void studentSeesEnrolledAndInvitedGroups()
    {
        const ValueList invited{"ana@example.com"};
        put("groups", "g1", {{"name", "Beta"}, {"enrolledUids", ValueList{"s1"}}, {"status", "active"}});
        // g2 matches both of the student's queries and has no status. It must appear once, among
        // the groups, because being enrolled outweighs the invitation.
        put("groups", "g2", {{"name", "Alpha"}, {"enrolledUids", ValueList{"s1"}}, {"inviteEmails", invited}});
        put("groups", "g3", {{"name", "Gamma"}, {"inviteEmails", invited}, {"status", "active"}});
        // An invitation counts only while the group is active, so this draft shows up neither in
        // the lists nor in groupById().
        put("groups", "g4", {{"name", "Delta"}, {"inviteEmails", invited}, {"status", "draft"}});
        put("groups", "g5", {{"name", "Epsilon"}, {"inviteEmails", ValueList{"Ana@Example.com"}}, {"status", "active"}});
        put("groups", "g6", {{"name", "Aardvark"}, {"enrolledUids", ValueList{"s2"}}, {"status", "active"}});
        put("group_lessons", "l1", {{"enrolledUids", ValueList{"s1"}}, {"scheduledDate", "2024-05-06"}, {"scheduledTime", "10:00"}});
        put("group_lessons", "l2", {{"enrolledUids", ValueList{"s1"}}, {"scheduledDate", "2024-05-06"}, {"scheduledTime", "9:05"}});
        put("group_lessons", "l3", {{"enrolledUids", ValueList{"s1"}}, {"scheduledDate", "2024-05-05"}, {"scheduledTime", "12:00"}});
        put("group_lessons", "l4", {{"enrolledUids", ValueList{"s2"}}, {"scheduledDate", "2024-05-01"}, {"scheduledTime", "12:00"}});

        GroupsRepository repository(*store);
        GroupsController controller(repository);
        QSignalSpy changed(&controller, &GroupsController::changed);
        // Blanks and capitals in the user's own address are removed before the query, otherwise g3
        // would not be found.
        controller.start("s1", "  Ana@Example.COM ");
        // start() itself signals nothing; the first data arrives through the event loop.
        QCOMPARE(changed.count(), 0);
        drainEvents();
        QVERIFY(changed.count() > 0);

        // Groups are ordered by name, Alpha before Beta, and not by id.
        QCOMPARE(idsOf(controller.groups()), (QStringList{"g2", "g1"}));
        QCOMPARE(idsOf(controller.invitedGroups()), QStringList{"g3"});
        // The order is by the text of date and time: l3 has the earlier day, and on the same day
        // "10:00" comes before "9:05" because '1' sorts before '9'.
        QCOMPARE(idsOf(controller.lessons()), (QStringList{"l3", "l1", "l2"}));
        // groupById() finds invited groups as well as joined ones.
        QCOMPARE(controller.groupById("g3")->name, QStringLiteral("Gamma"));
        QCOMPARE(controller.groupById("g2")->name, QStringLiteral("Alpha"));
        QVERIFY(!controller.groupById("g4"));

        // Joining moves an invitation into the groups.
        put("groups", "g3", {{"name", "Gamma"}, {"inviteEmails", invited}, {"status", "active"},
                             {"enrolledUids", ValueList{"s1"}}});
        drainEvents();
        // g3 still carries the invited address, but with s1 among its enrolled uids it counts as
        // joined. Gamma sorts last.
        QCOMPARE(idsOf(controller.groups()), (QStringList{"g2", "g1", "g3"}));
        QVERIFY(controller.invitedGroups().isEmpty());
    }

    void tutorSeesOwnGroupsAndLessons()
    {
        // Names and dates run against the order of the ids, so a list sorted by id would fail the
        // comparisons below.
        put("groups", "g1", {{"name", "Zeta"}, {"tutorUid", "t1"}});
        put("groups", "g2", {{"name", "Alpha"}, {"tutorUid", "t1"}});
        put("groups", "g3", {{"name", "Beta"}, {"tutorUid", "t2"}});
        put("group_lessons", "l1", {{"tutorUid", "t1"}, {"groupId", "g1"}, {"scheduledDate", "2024-05-07"}});
        put("group_lessons", "l2", {{"tutorUid", "t1"}, {"groupId", "g2"}, {"scheduledDate", "2024-05-06"}});
        put("group_lessons", "l3", {{"tutorUid", "t2"}, {"groupId", "g3"}, {"scheduledDate", "2024-05-01"}});

        TutorRepository repository(*store);
        TutorGroupsController controller(repository);
        // Before a start the lookup gives an empty result, and it does so again after stop().
        QVERIFY(!controller.lessonById("l1"));
        controller.start("t1");
        drainEvents();

        QCOMPARE(idsOf(controller.groups()), (QStringList{"g2", "g1"}));
        QCOMPARE(idsOf(controller.lessons()), (QStringList{"l2", "l1"}));
        QCOMPARE(controller.lessonById("l1")->groupId, QStringLiteral("g1"));
        QCOMPARE(controller.groupById("g1")->name, QStringLiteral("Zeta"));
        QVERIFY(!controller.lessonById("l3"));
        QVERIFY(!controller.groupById("g3"));

        controller.stop();
        // No drainEvents() is needed here: stop() empties the lists before it returns.
        QVERIFY(!controller.lessonById("l1"));
        QVERIFY(!controller.groupById("g1"));
    }

    void sameUidDoesNothing_data() { addRoles(); }
    void sameUidDoesNothing()
    {
        QFETCH(QString, role);
        Subject subject(role, *store);
        put("groups", "g1", subject.linkedTo("u1"));
        put("group_lessons", "l1", subject.lessonOf("u1"));
        subject.start("u1");
        drainEvents();
        // The spy is attached after the first data has arrived, so it counts only what the second
        // start and the later write cause.
        QSignalSpy changed(&subject.controller(), &DataController::changed);

        subject.start("u1");
        // Checked before draining: the repeated start must not clear the lists even for a moment.
        QCOMPARE(subject.groupIds(), QStringList{"g1"});
        QCOMPARE(subject.lessonIds(), QStringList{"l1"});
        drainEvents();
        QCOMPARE(changed.count(), 0);

        // Still subscribed, once: one write is one notification.
        put("groups", "g2", subject.linkedTo("u1"));
        drainEvents();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(subject.groupIds(), (QStringList{"g1", "g2"}));
    }

    void anotherAddressForTheSameStudentKeepsTheInvitations()
    {
        put("groups", "g1", {{"inviteEmails", ValueList{"old@example.com"}}, {"status", "active"}});
        put("groups", "g2", {{"inviteEmails", ValueList{"new@example.com"}}, {"status", "active"}});
        GroupsRepository repository(*store);
        GroupsController controller(repository);
        controller.start("s1", "old@example.com");
        // Only the uid decides whether a start is new. The second address is ignored, so g1,
        // invited under the first one, stays listed and g2 does not appear.
        controller.start("s1", "new@example.com");
        drainEvents();
        QCOMPARE(idsOf(controller.invitedGroups()), QStringList{"g1"});
    }

    void blankAddressLooksForNoInvitations_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("empty") << "";
        QTest::newRow("white space") << " \t ";
    }
    void blankAddressLooksForNoInvitations()
    {
        QFETCH(QString, email);
        // A query for the empty text would find this group.
        put("groups", "g1", {{"inviteEmails", ValueList{""}}, {"enrolledUids", ValueList{"s1"}}, {"status", "active"}});
        // Not enrolled, so g2 could only get in through an invitation query. g1 shows that the
        // groups query still runs when the address is blank.
        put("groups", "g2", {{"inviteEmails", ValueList{""}}, {"status", "active"}});
        GroupsRepository repository(*store);
        GroupsController controller(repository);
        controller.start("s1", email);
        drainEvents();
        QCOMPARE(idsOf(controller.groups()), QStringList{"g1"});
        QVERIFY(controller.invitedGroups().isEmpty());
    }

    void limits_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("collection");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("listed");
        // Each row stores one document more than the limit, 50 for groups and 300 for lessons, so
        // a missing limit shows up as one entry too many.
        QTest::newRow("student groups") << student << "groups" << 51 << 50;
        QTest::newRow("student lessons") << student << "group_lessons" << 301 << 300;
        QTest::newRow("tutor groups") << tutor << "groups" << 51 << 50;
        QTest::newRow("tutor lessons") << tutor << "group_lessons" << 301 << 300;
    }
    void limits()
    {
        QFETCH(QString, role);
        QFETCH(QString, collection);
        QFETCH(int, stored);
        QFETCH(int, listed);
        Subject subject(role, *store);
        // The same data serves both collections: a group ignores the lesson's date and time, and a
        // lesson the name.
        putMany(collection, stored, with(subject.lessonOf("u1"), {{"name", "Same"}}));
        subject.start("u1");
        drainEvents();
        QCOMPARE(collection == "groups" ? subject.groupIds().size() : subject.lessonIds().size(), listed);
    }

    void manyLessonsKeepTheNewest_data() { addRoles(); }
    // Four years of lessons, two a day, stored under ids in no order of date: past the limit
    // the newest are listed, so the recent months are whole and only the oldest go.
    void manyLessonsKeepTheNewest()
    {
        QFETCH(QString, role);
        Subject subject(role, *store);
        constexpr int days = 1460;
        const QDate first(2021, 1, 4);
        // The 2 * 1460 = 2920 lessons go in as six batches, five of 500 and a last one of 420.
        for (int start = 0; start < 2 * days; start += 500) {
            cloud::WriteBatch batch = store->batch();
            for (int i = start; i < std::min(2 * days, start + 500); ++i) {
                // 7919 shares no factor with 2920, so the products modulo 2920 hit each number
                // once and no id is used twice. For example i = 1 gives l2079 and i = 2 gives
                // l1238, though both are near the start of the period.
                const QString id = QStringLiteral("l%1").arg((i * 7919) % (2 * days), 4, 10, QLatin1Char('0'));
                // Integer division puts two neighbouring values of i on one day: 0 and 1 on the
                // first day, 2918 and 2919 on day 1459.
                const QString date = first.addDays(i / 2).toString(QStringLiteral("yyyy-MM-dd"));
                batch.set(store->collection("group_lessons").doc(id),
                          with(subject.lessonOf("u1", date), {{"groupId", QStringLiteral("g%1").arg(i % 7)}}));
            }
            await(batch.commit());
        }
        subject.start("u1");
        drainEvents();
        const QList<GroupLesson> lessons = subject.lessons();
        QCOMPARE(lessons.size(), 300);
        // 300 lessons at two a day fill 150 days, so days 1310 to 1459 remain. The list itself
        // runs from oldest to newest.
        const QString oldestKept = first.addDays(days - 150).toString(QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(lessons.first().scheduledDate, oldestKept);
        QCOMPARE(lessons.last().scheduledDate, first.addDays(days - 1).toString(QStringLiteral("yyyy-MM-dd")));
        QSet<QString> groupsOfTheLastWeek;
        for (const GroupLesson& lesson : lessons) {
            // Comparing texts is enough, because yyyy-MM-dd sorts in date order.
            QVERIFY(lesson.scheduledDate >= oldestKept);
            // Later than day 1452 means days 1453 to 1459. Their 14 lessons have consecutive
            // values of i, so i % 7 yields all seven groups; a gap in the newest week could lose
            // some.
            if (lesson.scheduledDate > first.addDays(days - 8).toString(QStringLiteral("yyyy-MM-dd")))
                groupsOfTheLastWeek.insert(lesson.groupId);
        }
        QCOMPARE(groupsOfTheLastWeek.size(), 7);
    }

    void stopNotifiesOnlyWhenStarted_data() { addRoles(); }
    void stopNotifiesOnlyWhenStarted()
    {
        QFETCH(QString, role);
        Subject subject(role, *store);
        put("groups", "g1", subject.linkedTo("u1"));
        put("group_lessons", "l1", subject.lessonOf("u1"));
        QSignalSpy changed(&subject.controller(), &DataController::changed);
        // Nothing has been started, so there is nothing to clear and no signal.
        subject.controller().stop();
        QCOMPARE(changed.count(), 0);

        subject.start("u1");
        drainEvents();
        // Forgets the signals of the first load, so the count below belongs to stop() alone.
        changed.clear();
        subject.controller().stop();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!subject.controller().uid());
        QVERIFY(subject.groupIds().isEmpty());
        QVERIFY(subject.lessonIds().isEmpty());
        subject.controller().stop();
        QCOMPARE(changed.count(), 1);

        // Writes after the stop reach nobody; a new start with the same user subscribes again.
        put("groups", "g2", subject.linkedTo("u1"));
        drainEvents();
        QCOMPARE(changed.count(), 1);
        // The uid was cleared by stop(), so this start is not skipped as a repeated one, and it
        // also brings in g2, written in the meantime.
        subject.start("u1");
        drainEvents();
        QCOMPARE(subject.groupIds(), (QStringList{"g1", "g2"}));
        QCOMPARE(subject.lessonIds(), QStringList{"l1"});
    }

    void anotherUserReplacesTheLists_data() { addRoles(); }
    void anotherUserReplacesTheLists()
    {
        QFETCH(QString, role);
        Subject subject(role, *store);
        put("groups", "g1", subject.linkedTo("u1"));
        put("group_lessons", "l1", subject.lessonOf("u1"));
        put("groups", "g2", subject.linkedTo("u2"));
        subject.start("u1");
        drainEvents();
        QSignalSpy changed(&subject.controller(), &DataController::changed);

        subject.start("u2");
        // Changing the user empties both lists at once but sends no signal for it. Code that reads
        // the lists right after start() already sees no data of the former user.
        QCOMPARE(changed.count(), 0);
        QVERIFY(subject.groupIds().isEmpty());
        QVERIFY(subject.lessonIds().isEmpty());
        drainEvents();
        QCOMPARE(subject.groupIds(), QStringList{"g2"});
        QVERIFY(subject.lessonIds().isEmpty());

        // A write for the former user checks that the old listens are gone, not merely that their
        // first results were dropped.
        put("groups", "g3", subject.linkedTo("u1"));
        drainEvents();
        QCOMPARE(subject.groupIds(), QStringList{"g2"});
    }

    void failingQueryEmptiesOnlyItsList_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("groupsAfter");
        QTest::addColumn<QStringList>("lessonsAfter");
        // groupsAfter and lessonsAfter hold what must survive when the query on this collection
        // and field fails. Here the enrolled query fails, so g1 goes and g2, known from the
        // invitations, stays.
        QTest::newRow("student enrolled") << student << "groups" << "enrolledUids" << QStringList{"g2"}
                                          << QStringList{"l1"};
        QTest::newRow("student invited") << student << "groups" << "inviteEmails" << QStringList{"g1"}
                                         << QStringList{"l1"};
        QTest::newRow("student lessons") << student << "group_lessons" << "enrolledUids"
                                         << QStringList{"g1", "g2"} << QStringList{};
        QTest::newRow("tutor groups") << tutor << "groups" << "tutorUid" << QStringList{} << QStringList{"l1"};
        QTest::newRow("tutor lessons") << tutor << "group_lessons" << "tutorUid" << QStringList{"g1", "g2"}
                                       << QStringList{};
    }
    void failingQueryEmptiesOnlyItsList()
    {
        QFETCH(QString, role);
        QFETCH(QString, collection);
        QFETCH(QString, field);
        QFETCH(QStringList, groupsAfter);
        QFETCH(QStringList, lessonsAfter);
        ScriptedDocuments scripted;
        Subject subject(role, scripted);
        subject.start("u1");
        // g1 comes from the user's own groups query, g2 (which lists the student) from the
        // invitations; the tutor's one query returns both.
        const ValueMap linked = with(subject.linkedTo("u1"), {{"inviteEmails", ValueList{"ana@example.com"}}});
        scripted.latest("groups", subject.linkField())->deliver({{"g1", linked}});
        // The tutor has no query on inviteEmails, so the lookup gives null and the other branch
        // delivers both groups through the one query.
        if (const auto invitations = scripted.latest("groups", "inviteEmails"))
            invitations->deliver({{"g2", linked}});
        else
            scripted.latest("groups", subject.linkField())->deliver({{"g1", linked}, {"g2", linked}});
        scripted.latest("group_lessons", subject.linkField())->deliver({{"l1", linked}});
        QCOMPARE(subject.groupIds(), (QStringList{"g1", "g2"}));
        QCOMPARE(subject.lessonIds(), QStringList{"l1"});

        QSignalSpy changed(&subject.controller(), &DataController::changed);
        // Taken before the failure, so that a new listen opened in response to it would raise the
        // count.
        const qsizetype listens = scripted.listenCount();
        scripted.latest(collection, field)->fail();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(subject.groupIds(), groupsAfter);
        QCOMPARE(subject.lessonIds(), lessonsAfter);
        QCOMPARE(scripted.listenCount(), listens);  // no retry
    }

    void groupInBothQueriesIsListedOnceAsInvited()
    {
        ScriptedDocuments scripted;
        GroupsRepository repository(scripted);
        GroupsController controller(repository);
        controller.start("s1", "ana@example.com");
        scripted.latest("groups", "enrolledUids")->deliver({{"g1", {{"name", "Enrolled"}, {"enrolledUids", ValueList{"s1"}}}}});
        // Both queries return g1 under different names to show which copy is kept: the one from
        // the invitations. Since it lists s1 as enrolled, it belongs to the groups and not to the
        // invited ones.
        scripted.latest("groups", "inviteEmails")->deliver({{"g1", {{"name", "Invited"}, {"enrolledUids", ValueList{"s1"}}, {"status", "active"}}}});
        QCOMPARE(controller.groups().size(), 1);
        QCOMPARE(controller.groups()[0].name, QStringLiteral("Invited"));
        QVERIFY(controller.invitedGroups().isEmpty());
    }

    void lateEventsAreDropped_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("then");
        // Two roles times three endings make six rows, named like "student after stop".
        for (const QString& role : {student, tutor}) {
            for (const char* then : {"stop", "restart", "destroy"})
                QTest::addRow("%s after %s", qPrintable(role), then) << role << QString(then);
        }
    }
    void lateEventsAreDropped()
    {
        QFETCH(QString, role);
        QFETCH(QString, then);
        ScriptedDocuments scripted;
        Subject subject(role, scripted);
        subject.start("u1");
        // Held from before the ending: after a restart, latest() would return the listen of the
        // new user instead.
        const auto oldGroups = scripted.latest("groups", subject.linkField());
        const auto oldLessons = scripted.latest("group_lessons", subject.linkField());
        QSignalSpy changed(&subject.controller(), &DataController::changed);

        if (then == "stop")
            subject.controller().stop();
        else if (then == "restart")
            subject.start("u2");
        else
            subject.destroy();
        // In all three cases the listen is removed before the call returns, without waiting for
        // the event loop.
        QVERIFY(oldGroups->removed);
        QVERIFY(oldLessons->removed);
        if (then == "destroy") {
            oldGroups->deliver({{"g1", subject.linkedTo("u1")}});
            oldLessons->fail();
            return;  // nothing left to observe but that nothing crashed
        }
        // Read after the ending, because stop() itself signals once while a restart signals
        // nothing. Only what the late events add is compared.
        const int before = changed.count();

        // Events the store had queued for u1 before the listens were removed.
        oldGroups->deliver({{"g1", subject.linkedTo("u1")}});
        oldLessons->deliver({{"l1", subject.linkedTo("u1")}});
        // A late failure must be dropped too, as it would otherwise clear a list and signal the
        // change.
        oldGroups->fail();
        QCOMPARE(changed.count(), before);
        QVERIFY(subject.groupIds().isEmpty());
        QVERIFY(subject.lessonIds().isEmpty());
    }
};

// No window is needed, but the event loop is, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestTimetableControllers)
#include "tst_timetable_controllers.moc"
