#include "app/tutor/tutor_groups_controller.h"

TutorGroupsController::TutorGroupsController(TutorRepository& repository, QObject* parent)
    : DataController(parent)
    , repository(repository)
{
}

std::optional<TutorGroup> TutorGroupsController::groupById(const QString& id) const
{
    return findById(_groups, id);
}

std::optional<GroupLesson> TutorGroupsController::lessonById(const QString& id) const
{
    return findById(_lessons, id);
}

void TutorGroupsController::cancel()
{
    groupsSubscription.remove();
    lessonsSubscription.remove();
}

void TutorGroupsController::reset()
{
    _groups = {};
    _lessons = {};
}

void TutorGroupsController::subscribe()
{
    const QString tutor = *uid();
    groupsSubscription = repository.watchGroups(
        tutor, whileSubscribed([this](const QList<TutorGroup>& groups) {
            _groups = sortedByName(groups);
            Q_EMIT changed();
        }),
        whileSubscribed([this](const cloud::CloudError&) {
            _groups = {};
            Q_EMIT changed();
        }));
    lessonsSubscription = repository.watchLessons(
        tutor, whileSubscribed([this](const QList<GroupLesson>& lessons) {
            _lessons = sortedBySortKey(lessons);
            Q_EMIT changed();
        }),
        whileSubscribed([this](const cloud::CloudError&) {
            _lessons = {};
            Q_EMIT changed();
        }));
}
