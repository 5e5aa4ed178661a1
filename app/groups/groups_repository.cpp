#include "app/groups/groups_repository.h"

namespace {

constexpr int groupLimit = 50;

}  // namespace

cloud::ListenerRegistration GroupsRepository::watchEnrolled(const QString& uid, RecordsCallback<StudentGroup> onList,
                                                            cloud::ErrorCallback onError) const
{
    const cloud::Query query =
        documents.collection(QStringLiteral("groups")).whereArrayContains(QStringLiteral("enrolledUids"), uid).limit(groupLimit);
    return watchRecords<StudentGroup>(query, std::move(onList), std::move(onError));
}

cloud::ListenerRegistration GroupsRepository::watchInvited(const QString& email, RecordsCallback<StudentGroup> onList,
                                                           cloud::ErrorCallback onError) const
{
    const cloud::Query query =
        documents.collection(QStringLiteral("groups")).whereArrayContains(QStringLiteral("inviteEmails"), email).limit(groupLimit);
    return watchRecords<StudentGroup>(query, std::move(onList), std::move(onError));
}

cloud::ListenerRegistration GroupsRepository::watchLessons(const QString& uid, RecordsCallback<GroupLesson> onList,
                                                           cloud::ErrorCallback onError) const
{
    const cloud::Query query =
        newestLessonsFirst(documents.collection(QStringLiteral("group_lessons")).whereArrayContains(QStringLiteral("enrolledUids"), uid));
    return watchRecords<GroupLesson>(query, std::move(onList), std::move(onError));
}
