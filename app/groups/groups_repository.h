#pragma once

#include "app/groups/group_lesson.h"
#include "app/groups/student_group.h"
#include "app/groups/timetable_lists.h"
#include "platform/cloud/documents.h"

// The student's live timetable queries. Holds no state; each watch delivers one list per
// snapshot, or a single error after which it delivers nothing.
class GroupsRepository {
public:
    explicit GroupsRepository(cloud::Documents& documents) : documents(documents) {}

    // Groups whose "enrolledUids" contain `uid`; at most 50.
    cloud::ListenerRegistration watchEnrolled(const QString& uid, RecordsCallback<StudentGroup> onList,
                                              cloud::ErrorCallback onError) const;
    // Groups whose "inviteEmails" contain `email` exactly as given; at most 50.
    cloud::ListenerRegistration watchInvited(const QString& email, RecordsCallback<StudentGroup> onList,
                                             cloud::ErrorCallback onError) const;
    // Lessons whose "enrolledUids" contain `uid`; at most 300.
    cloud::ListenerRegistration watchLessons(const QString& uid, RecordsCallback<GroupLesson> onList,
                                             cloud::ErrorCallback onError) const;

private:
    cloud::Documents& documents;
};
