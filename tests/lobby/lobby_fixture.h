#pragma once

#include "app/groups/group_lesson.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"

#include <QDir>
#include <QTemporaryDir>

// The program's own English texts, saving the language choice in a throw-away file.
inline void useEnglishTexts()
{
    static QTemporaryDir settings;
    static i18n::Translator* translator = [] {
        auto& instance = i18n::Translator::instance();
        instance.init(platform::assetsDir() + QStringLiteral("/translations"), QLocale(QStringLiteral("en")));
        return &instance;
    }();
    translator->setLanguage(QStringLiteral("en"));
}

inline GroupLesson lessonAt(const QString& date, const QString& time, qint64 duration = 60,
                            const QString& status = QStringLiteral("scheduled"))
{
    GroupLesson lesson;
    lesson.id = QStringLiteral("les-1");
    lesson.groupId = QStringLiteral("grp-1");
    lesson.groupName = QStringLiteral("English B1");
    lesson.colour = QStringLiteral("green");
    lesson.title = QStringLiteral("Past tenses");
    lesson.scheduledDate = date;
    lesson.scheduledTime = time;
    lesson.duration = duration;
    lesson.status = status;
    lesson.tutor = QStringLiteral("Nino Kapanadze");
    lesson.roomName = QStringLiteral("room-les-1");
    return lesson;
}

inline QDateTime localTime(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
