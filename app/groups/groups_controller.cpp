#include "app/groups/groups_controller.h"

#include <QHash>

namespace {

// Groups by id in the order ids were first seen, each with the record seen last.
class GroupTable {
public:
    void put(const StudentGroup& group)
    {
        const auto known = positions.constFind(group.id);
        if (known != positions.constEnd()) {
            groups[*known] = group;
        } else {
            positions.insert(group.id, groups.size());
            groups.append(group);
        }
    }
    QList<StudentGroup> byName() const { return sortedByName(groups); }

private:
    QList<StudentGroup> groups;
    QHash<QString, qsizetype> positions;
};

}  // namespace

GroupsController::GroupsController(GroupsRepository& repository, QObject* parent)
    : DataController(parent)
    , repository(repository)
{
}

void GroupsController::start(const QString& uid, const QString& email)
{
    if (this->uid() == uid)
        return;
    inviteEmail = email.trimmed().toLower();
    DataController::start(uid);
}

std::optional<StudentGroup> GroupsController::groupById(const QString& id) const
{
    if (auto group = findById(_groups, id))
        return group;
    return findById(_invitedGroups, id);
}

void GroupsController::cancel()
{
    enrolledSubscription.remove();
    invitedSubscription.remove();
    lessonsSubscription.remove();
}

void GroupsController::reset()
{
    _groups = {};
    _invitedGroups = {};
    _lessons = {};
    enrolledRaw = {};
    invitedRaw = {};
}

void GroupsController::subscribe()
{
    const QString student = *uid();
    enrolledSubscription = repository.watchEnrolled(
        student, whileSubscribed([this](const QList<StudentGroup>& groups) {
            enrolledRaw = groups;
            _recompute();
        }),
        whileSubscribed([this](const cloud::CloudError&) {
            enrolledRaw = {};
            _recompute();
        }));
    lessonsSubscription = repository.watchLessons(
        student, whileSubscribed([this](const QList<GroupLesson>& lessons) {
            _lessons = sortedBySortKey(lessons);
            Q_EMIT changed();
        }),
        whileSubscribed([this](const cloud::CloudError&) {
            _lessons = {};
            Q_EMIT changed();
        }));
    if (inviteEmail.isEmpty())
        return;
    invitedSubscription = repository.watchInvited(
        inviteEmail, whileSubscribed([this](const QList<StudentGroup>& groups) {
            invitedRaw = groups;
            _recompute();
        }),
        whileSubscribed([this](const cloud::CloudError&) {
            invitedRaw = {};
            _recompute();
        }));
}

void GroupsController::_recompute()
{
    if (!uid())
        return;
    const QString student = *uid();
    GroupTable enrolled;
    for (const QList<StudentGroup>* raw : {&enrolledRaw, &invitedRaw}) {
        for (const StudentGroup& group : *raw) {
            if (group.enrolledUids.contains(student))
                enrolled.put(group);
        }
    }
    GroupTable invited;
    for (const StudentGroup& group : std::as_const(invitedRaw)) {
        if (!group.enrolledUids.contains(student) && group.status == QLatin1String("active"))
            invited.put(group);
    }
    _groups = enrolled.byName();
    _invitedGroups = invited.byName();
    Q_EMIT changed();
}
