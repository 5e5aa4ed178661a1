#pragma once

#include "app/groups/group_lesson.h"
#include "app/screens/shell/calendar_page.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"
#include "tests/support/private_settings.h"

#include <QDateTime>

// What the calendar's tests share: lessons written as the documents store them, and the
// program's own translations with the language choice kept out of the user's settings.
namespace calendar_fixture {

struct LessonFields {
    QString id;
    QString date;
    QString time;
    qint64 duration = 60;
    QString status = QStringLiteral("scheduled");
    QString groupId = QStringLiteral("g1");
    QString roomName;
};

inline GroupLesson lesson(const LessonFields& fields)
{
    GroupLesson made;
    made.id = fields.id;
    made.groupId = fields.groupId;
    made.groupName = QStringLiteral("Group ") + fields.groupId;
    made.colour = QStringLiteral("teal");
    made.title = QStringLiteral("Lesson of ") + fields.groupId;
    made.seq = 1;
    made.scheduledDate = fields.date;
    made.scheduledTime = fields.time;
    made.duration = fields.duration;
    made.status = fields.status;
    made.tutor = QStringLiteral("Nino");
    made.roomName = fields.roomName;
    return made;
}

inline QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
}

inline void useTranslations()
{
    usePrivateSettings();
    i18n::Translator::instance().init(platform::assetsDir() + QStringLiteral("/translations"), QLocale("en"));
    i18n::Translator::instance().setLanguage(QStringLiteral("en"));
}

inline void useLanguage(const QString& code)
{
    i18n::Translator::instance().setLanguage(code);
}

}  // namespace calendar_fixture
