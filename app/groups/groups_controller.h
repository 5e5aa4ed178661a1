#pragma once

#include "app/common/data_controller.h"
#include "app/groups/groups_repository.h"

#include <optional>

// The student's groups, invitations and lessons, kept live for the signed-in student.
// Lists are replaced on every change, never changed in place.
class GroupsController : public DataController {
    Q_OBJECT

public:
    explicit GroupsController(GroupsRepository& repository, QObject* parent = nullptr);

    // Same contract as DataController::start: a start for the current user does nothing,
    // even with another address. The address, trimmed and lower-cased, finds invitations;
    // an empty one looks for none.
    void start(const QString& uid, const QString& email);

    // Groups that list the student among "enrolledUids", from both queries, by name.
    const QList<StudentGroup>& groups() const { return _groups; }
    // Active groups that invited the student and do not list them yet, by name.
    const QList<StudentGroup>& invitedGroups() const { return _invitedGroups; }
    // By sort key.
    const QList<GroupLesson>& lessons() const { return _lessons; }

    // The group in `groups`, else in `invitedGroups`.
    std::optional<StudentGroup> groupById(const QString& id) const;

protected:
    void cancel() override;
    void reset() override;
    void subscribe() override;

private:
    void _recompute();

    GroupsRepository& repository;
    QString inviteEmail;
    QList<StudentGroup> _groups;
    QList<StudentGroup> _invitedGroups;
    QList<GroupLesson> _lessons;
    QList<StudentGroup> enrolledRaw;
    QList<StudentGroup> invitedRaw;
    cloud::ListenerRegistration enrolledSubscription;
    cloud::ListenerRegistration invitedSubscription;
    cloud::ListenerRegistration lessonsSubscription;
};
