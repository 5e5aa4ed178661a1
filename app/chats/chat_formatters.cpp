#include "app/chats/chat_formatters.h"

#include "platform/i18n/translator.h"
#include "platform/system/clock.h"

#include <cmath>

namespace chat_formatters {

namespace {

constexpr qint64 bytesPerKilobyte = 1024;
constexpr qint64 bytesPerMegabyte = 1024 * 1024;
constexpr qint64 msPerMinute = 60 * 1000;
constexpr qint64 msPerHour = 60 * msPerMinute;
constexpr qint64 msPerDay = 24 * msPerHour;

// "28 Dec", the month in the current language.
QString dayAndShortMonth(const QDate& date)
{
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const QString month = i18n::tr(QStringLiteral("date.moShort.") + QLatin1String(months[date.month() - 1]));
    return QString::number(date.day()) + u' ' + month;
}

}  // namespace

QString attachmentSizeLabel(qint64 bytes)
{
    if (bytes < 1)
        return {};
    if (bytes < bytesPerKilobyte)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < bytesPerMegabyte)
        return QString::number(static_cast<qint64>(std::round(double(bytes) / bytesPerKilobyte))) + QStringLiteral(" KB");
    return QString::number(double(bytes) / bytesPerMegabyte, 'f', 1) + QStringLiteral(" MB");
}

QString chatTimeLabel(const std::optional<QDateTime>& time)
{
    if (!time)
        return {};
    const QTime local = time->toLocalTime().time();
    const int hour = local.hour() % 12 == 0 ? 12 : local.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(local.minute(), 2, 10, QLatin1Char('0'))
        .arg(local.hour() >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

QString chatDayLabel(const std::optional<QDateTime>& time)
{
    const QDate today = platform::clock().now().toLocalTime().date();
    if (!time)
        return i18n::tr(QStringLiteral("common.today"));
    const QDate day = time->toLocalTime().date();
    const qint64 daysAgo = day.daysTo(today);
    if (daysAgo <= 0)
        return i18n::tr(QStringLiteral("common.today"));
    if (daysAgo == 1)
        return i18n::tr(QStringLiteral("common.yesterday"));
    const QString label = dayAndShortMonth(day);
    return day.year() == today.year() ? label : label + u' ' + QString::number(day.year());
}

QString chatRelativeLabel(const std::optional<QDateTime>& time)
{
    if (!time)
        return {};
    const qint64 ago = time->msecsTo(platform::clock().now());
    if (ago < msPerMinute)
        return i18n::tr(QStringLiteral("common.now"));
    if (ago < msPerHour)
        return QString::number(ago / msPerMinute) + u'm';
    if (ago < msPerDay)
        return QString::number(ago / msPerHour) + u'h';
    if (ago < 7 * msPerDay)
        return QString::number(ago / msPerDay) + u'd';
    return dayAndShortMonth(time->toLocalTime().date());
}

}  // namespace chat_formatters
