#pragma once

#include "app/common/data_controller.h"
#include "app/tutor/tutor_repository.h"

#include <optional>

// The tutor's groups and lessons, kept live for the signed-in tutor. Lists are replaced
// on every change, never changed in place.
class TutorGroupsController : public DataController {
    Q_OBJECT

public:
    explicit TutorGroupsController(TutorRepository& repository, QObject* parent = nullptr);

    // By name.
    const QList<TutorGroup>& groups() const { return _groups; }
    // By sort key.
    const QList<GroupLesson>& lessons() const { return _lessons; }

    std::optional<TutorGroup> groupById(const QString& id) const;
    std::optional<GroupLesson> lessonById(const QString& id) const;

protected:
    void cancel() override;
    void reset() override;
    void subscribe() override;

private:
    TutorRepository& repository;
    QList<TutorGroup> _groups;
    QList<GroupLesson> _lessons;
    cloud::ListenerRegistration groupsSubscription;
    cloud::ListenerRegistration lessonsSubscription;
};
