#include "app/groups/student_group.h"

#include "app/groups/document_readers.h"
#include "app/groups/payment_terms.h"

using namespace groups;

namespace {

QList<GroupSlot> slotsOf(const cloud::Value& value)
{
    QList<GroupSlot> found;
    for (const cloud::Value& entry : value.toList()) {
        if (!entry.isMap())
            continue;
        const cloud::ValueMap slot = entry.toMap();
        const QString day = _asText(_field(slot, QStringLiteral("day")));
        const QString time = _asText(_field(slot, QStringLiteral("time")));
        if (!day.isEmpty() && !time.isEmpty())
            found.append(GroupSlot{day, time});
    }
    return found;
}

QStringList dueDatesOf(const cloud::Value& value)
{
    QStringList dates;
    for (const cloud::Value& entry : value.toList())
        dates.append(_asText(entry));
    return dates;
}

QMap<QString, QString> dueOverridesOf(const cloud::Value& value)
{
    QMap<QString, QString> overrides;
    const cloud::ValueMap stored = value.toMap();
    for (auto entry = stored.constBegin(); entry != stored.constEnd(); ++entry) {
        const QString date = _asText(entry.value());
        if (!entry.key().isEmpty() && !date.isEmpty())
            overrides.insert(entry.key(), date);
    }
    return overrides;
}

}  // namespace

StudentGroup StudentGroup::fromDoc(const QString& id, const cloud::ValueMap& data)
{
    const auto field = [&data](const char* key) -> const cloud::Value& { return _field(data, QLatin1String(key)); };

    StudentGroup group;
    group.id = id;
    group.name = _asText(field("name"));
    group.level = _asText(field("level"));
    group.colour = _asText(field("colour"));
    group.tutor = _asText(field("tutor"));
    group.tutorEmail = _asText(field("tutorEmail"));
    group.tutorPhotoURL = _asText(field("tutorPhotoURL"));
    group.groupSlots = slotsOf(field("slots"));
    group.startDate = _asText(field("startDate"));
    group.startDateTbd = _asFlag(field("startDateTbd"));
    group.groupLengthWeeks = _asInt(field("groupLengthWeeks"));
    group.totalPrice = _asInt(field("totalPrice"));
    group.billingMode = _asBillingMode(field("billingMode"));
    group.paymentPeriod = _asPaymentPeriod(field("paymentPeriod"));
    group.perLessonCount = _asInt(field("perLessonCount"));
    if (group.perLessonCount <= 0)
        group.perLessonCount = 1;
    group.perLessonAmount = qMax<qint64>(_asInt(field("perLessonAmount")), 0);
    group.firstFree = _asFlag(field("firstFree"));
    group.groupOngoing = _asFlag(field("groupOngoing"));
    const QString firstPaymentDate = _asText(field("firstPaymentDate"));
    group.firstPaymentDate = _isValidCalendarDate(firstPaymentDate) ? firstPaymentDate : QString();
    group.hasFirstPaymentDate = !group.firstPaymentDate.isEmpty();
    group.lessonsPerWeek = _asInt(field("lessonsPerWeek"));
    if (group.lessonsPerWeek < 1)
        group.lessonsPerWeek = group.groupSlots.size();
    group.maxStudents = _asInt(field("maxStudents"));
    group.status = _asText(field("status"));
    group.enrolledUids = _asStringList(field("enrolledUids"));
    group.inviteEmails = _asStringList(field("inviteEmails"));
    group.installmentDueDates = dueDatesOf(field("installmentDueDates"));
    group.installmentDueOverrides = dueOverridesOf(field("installmentDueOverrides"));
    const cloud::Value& enrolled = field("enrolled");
    group.enrolledCount = enrolled.isList() ? enrolled.toList().size() : group.enrolledUids.size();
    group.createdAt = _asMillis(field("createdAt"));
    return group;
}

TutorGroup TutorGroup::fromDoc(const QString& id, const cloud::ValueMap& data)
{
    TutorGroup group;
    static_cast<StudentGroup&>(group) = StudentGroup::fromDoc(id, data);
    return group;
}
