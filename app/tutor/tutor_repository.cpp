#include "app/tutor/tutor_repository.h"

namespace {

constexpr int groupLimit = 50;
constexpr int lessonLimit = 300;

}  // namespace

cloud::ListenerRegistration TutorRepository::watchGroups(const QString& uid, RecordsCallback<TutorGroup> onList,
                                                         cloud::ErrorCallback onError) const
{
    const cloud::Query query =
        documents.collection(QStringLiteral("groups")).whereEqualTo(QStringLiteral("tutorUid"), uid).limit(groupLimit);
    return watchRecords<TutorGroup>(query, std::move(onList), std::move(onError));
}

cloud::ListenerRegistration TutorRepository::watchLessons(const QString& uid, RecordsCallback<GroupLesson> onList,
                                                          cloud::ErrorCallback onError) const
{
    const cloud::Query query = documents.collection(QStringLiteral("group_lessons"))
                                   .whereEqualTo(QStringLiteral("tutorUid"), uid)
                                   .limit(lessonLimit);
    return watchRecords<GroupLesson>(query, std::move(onList), std::move(onError));
}
