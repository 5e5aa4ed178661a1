#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The short labels of the messages page. Functions of "now" read the platform clock at
// each call; texts come from the current language.
namespace chat_formatters {

// "512 B", "2 KB", "5.1 MB"; empty for a size below 1.
QString attachmentSizeLabel(qint64 bytes);
// The clock time in the 12-hour form in every language ("9:05 AM"); empty for none.
QString chatTimeLabel(const std::optional<QDateTime>& time);
// "Today" (also for none or a day still to come), "Yesterday", else the day and short month,
// with the year when it is not this year.
QString chatDayLabel(const std::optional<QDateTime>& time);
// "now", "5m", "3h", "6d", else the day and short month; empty for none.
QString chatRelativeLabel(const std::optional<QDateTime>& time);

}  // namespace chat_formatters
