#include "app/notifications/student_notification.h"

#include "app/groups/document_readers.h"

namespace {

// Unlike the timetable lists, empty texts count here: they are entries as stored.
QStringList textEntries(const cloud::Value& value)
{
    QStringList texts;
    for (const cloud::Value& entry : value.toList()) {
        if (entry.isString())
            texts.append(entry.toString());
    }
    return texts;
}

}  // namespace

StudentNotification StudentNotification::fromDoc(const QString& id, const cloud::ValueMap& data)
{
    using namespace groups;
    StudentNotification notification;
    notification.id = id;
    notification.title = _asText(_field(data, QStringLiteral("title")));
    notification.body = _asText(_field(data, QStringLiteral("body")));
    // An ArrayUnion sentinel also answers toList(); only a stored list counts.
    const cloud::Value& readUids = _field(data, QStringLiteral("readUids"));
    if (readUids.isList())
        notification.readUids = textEntries(readUids);
    notification.createdAt = _asMillis(_field(data, QStringLiteral("createdAt")));
    return notification;
}
