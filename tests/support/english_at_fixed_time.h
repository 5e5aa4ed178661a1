#pragma once

#include "platform/i18n/translator.h"
#include "platform/system/assets.h"
#include "platform/system/clock.h"

#include <QDateTime>
#include <QLocale>

// English texts and a clock standing at a fixed time, for a test object whose cases read
// both: held as a member, it sets them up with the object and gives the system clock back
// with it. Cases move `clock` as they need.
struct EnglishAtFixedTime {
    platform::ManualClock clock;

    explicit EnglishAtFixedTime(const QDateTime& now) : clock(now)
    {
        i18n::Translator::instance().init(platform::assetsDir() + QStringLiteral("/translations"), QLocale("en"));
        platform::setClock(&clock);
    }
    ~EnglishAtFixedTime() { platform::setClock(nullptr); }

    EnglishAtFixedTime(const EnglishAtFixedTime&) = delete;
    EnglishAtFixedTime& operator=(const EnglishAtFixedTime&) = delete;
};
