#include "app/groups/document_readers.h"

#include <QRegularExpression>
#include <cmath>

namespace groups {

const cloud::Value& _field(const cloud::ValueMap& data, const QString& key)
{
    static const cloud::Value absent;
    const auto found = data.constFind(key);
    return found == data.constEnd() ? absent : *found;
}

QString _asText(const cloud::Value& value)
{
    return value.toString();
}

bool _asFlag(const cloud::Value& value)
{
    return value.toBool();
}

qint64 _asInt(const cloud::Value& value)
{
    if (value.isInteger())
        return value.toInteger();
    if (!value.isDouble())
        return 0;
    const double rounded = std::round(value.toDouble());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(rounded) || rounded >= limit || rounded < -limit)
        return 0;
    return static_cast<qint64>(rounded);
}

QStringList _asStringList(const cloud::Value& value)
{
    const cloud::ValueList entries = value.toList();
    QStringList texts;
    texts.reserve(entries.size());
    for (const cloud::Value& entry : entries) {
        if (entry.isString() && !entry.toString().isEmpty())
            texts.append(entry.toString());
    }
    return texts;
}

qint64 _asMillis(const cloud::Value& value)
{
    return value.isTimestamp() ? value.toTimestamp().toMilliseconds() : 0;
}

namespace {

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

}  // namespace

bool _isValidCalendarDate(const QString& text)
{
    // \d would also match non-ASCII digits.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (!pattern.match(text).hasMatch())
        return false;
    const int year = QStringView(text).mid(0, 4).toInt();
    const int month = QStringView(text).mid(5, 2).toInt();
    const int day = QStringView(text).mid(8, 2).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // QDate has no year 0, so the calendar check is done here.
    return day <= daysInMonth(year, month);
}

}  // namespace groups
