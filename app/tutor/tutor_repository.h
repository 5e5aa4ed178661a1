#pragma once

#include "app/groups/group_lesson.h"
#include "app/groups/student_group.h"
#include "app/groups/timetable_lists.h"
#include "platform/cloud/documents.h"

// The tutor's queries, shared by the tutor's controllers. Holds no state; each watch
// delivers one list per snapshot, or a single error after which it delivers nothing.
class TutorRepository {
public:
    explicit TutorRepository(cloud::Documents& documents) : documents(documents) {}

    // Groups whose "tutorUid" is `uid`; at most 50.
    cloud::ListenerRegistration watchGroups(const QString& uid, RecordsCallback<TutorGroup> onList,
                                            cloud::ErrorCallback onError) const;
    // Lessons whose "tutorUid" is `uid`; at most 300.
    cloud::ListenerRegistration watchLessons(const QString& uid, RecordsCallback<GroupLesson> onList,
                                             cloud::ErrorCallback onError) const;

private:
    cloud::Documents& documents;
};
