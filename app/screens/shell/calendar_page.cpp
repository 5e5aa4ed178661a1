#include "app/screens/shell/calendar_page.h"

#include "app/groups/group_colours.h"
#include "app/screens/shell/calendar_grid_card.h"
#include "app/screens/shell/calendar_grid_rules.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/hover_button.h"
#include "app/widgets/icon_hover_button.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/toolbar_button.h"
#include "platform/i18n/translator.h"
#include "platform/system/clock.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

namespace calendar_page {

namespace {

const QString scheduled = QStringLiteral("scheduled");
const QString cancelled = QStringLiteral("cancelled");
const QString separator = QStringLiteral(" · ");
constexpr qint64 defaultDurationMinutes = 60;

const char* const weekdayKeys[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
const char* const monthKeys[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                 "jul", "aug", "sep", "oct", "nov", "dec"};

QString monthName(const char* prefix, const QDate& date)
{
    return i18n::tr(QLatin1String(prefix) + QLatin1String(monthKeys[date.month() - 1]));
}

qint64 shownDuration(const GroupLesson& lesson)
{
    return lesson.duration > 0 ? lesson.duration : defaultDurationMinutes;
}

}  // namespace

std::optional<GroupLesson> nextUp(const QList<GroupLesson>& lessons, const QDateTime& now)
{
    // The earliest start, not the first in the list: the list is in the order of the stored
    // date and time, and a time in the spring-forward gap starts later than its text says.
    const qint64 nowMSecs = now.toMSecsSinceEpoch();
    std::optional<GroupLesson> next;
    qint64 nextStart = 0;
    for (const GroupLesson& lesson : lessons) {
        if (lesson.status != scheduled)
            continue;
        const std::optional<GroupLesson::Times> times = lesson.times();
        if (!times || !times->endMSecs || *times->endMSecs <= nowMSecs)
            continue;
        if (!next || times->startMSecs < nextStart) {
            next = lesson;
            nextStart = times->startMSecs;
        }
    }
    return next;
}

LessonsByDay byDay(const QList<GroupLesson>& lessons)
{
    LessonsByDay days;
    for (const GroupLesson& lesson : lessons) {
        if (lesson.status != cancelled)
            days[lesson.scheduledDate].append(lesson);
    }
    for (QList<GroupLesson>& day : days) {
        std::stable_sort(day.begin(), day.end(), [](const GroupLesson& a, const GroupLesson& b) {
            return a.scheduledTime < b.scheduledTime;
        });
    }
    return days;
}

const QList<GroupLesson>& lessonsOn(const LessonsByDay& lessonsByDay, const QString& key)
{
    static const QList<GroupLesson> none;
    const auto found = lessonsByDay.constFind(key);
    return found == lessonsByDay.cend() ? none : *found;
}

QString dateKey(const QDate& date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QDate mondayOf(const QDate& date)
{
    return date.addDays(1 - date.dayOfWeek());
}

QDate shownMonth(const QDate& today, int monthOffset)
{
    return QDate(today.year(), today.month(), 1).addMonths(monthOffset);
}

QList<QDate> monthDays(const QDate& today, int monthOffset)
{
    const QDate first = shownMonth(today, monthOffset);
    const QDate start = mondayOf(first);
    const qint64 lead = start.daysTo(first);
    const qint64 weeks = (lead + first.daysInMonth() + 6) / 7;
    QList<QDate> days;
    for (qint64 i = 0; i < weeks * 7; ++i)
        days.append(start.addDays(i));
    return days;
}

QList<QDate> weekDays(const QDate& today, int weekOffset)
{
    const QDate start = mondayOf(today).addDays(qint64(weekOffset) * 7);
    QList<QDate> days;
    for (int i = 0; i < 7; ++i)
        days.append(start.addDays(i));
    return days;
}

bool isGeorgian()
{
    return i18n::Translator::instance().languageCode() == QLatin1String("ka");
}

QString fmtTime(const QString& storedTime, bool ka)
{
    if (ka)
        return storedTime;
    const QStringList pieces = storedTime.split(QLatin1Char(':'));
    const int hour = pieces.first().toInt();  // 0 when it is not a number
    const QString minutes = pieces.size() > 1 ? pieces[1] : QStringLiteral("00");
    const int onDial = ((hour % 12) + 12) % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(onDial == 0 ? 12 : onDial)
        .arg(minutes, hour >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

QString wdShort(const QDate& date)
{
    return i18n::tr(QStringLiteral("date.wdShort.") + QLatin1String(weekdayKeys[date.dayOfWeek() - 1]));
}

QString moShort(const QDate& date)
{
    return monthName("date.moShort.", date);
}

QString moFull(const QDate& date)
{
    return monthName("date.moFull.", date);
}

QString relativeDay(const QDate& today, const QDate& date)
{
    switch (today.daysTo(date)) {
    case 0:
        return i18n::tr(QStringLiteral("common.today"));
    case 1:
        return i18n::tr(QStringLiteral("common.tomorrow"));
    default:
        return wdShort(date);
    }
}

std::optional<CalendarGroupMeta> metaOf(const GroupLesson& lesson, const CalendarGroupMetaMap& groupMeta)
{
    const auto found = groupMeta.constFind(lesson.groupId);
    if (found == groupMeta.constEnd())
        return std::nullopt;
    return *found;
}

QColor colorOf(const GroupLesson& lesson, const CalendarGroupMetaMap& groupMeta)
{
    const std::optional<CalendarGroupMeta> meta = metaOf(lesson, groupMeta);
    return meta ? meta->color : colourFor(lesson.colour);
}

QString summaryLine(const QList<GroupLesson>& lessons, const std::optional<GroupLesson>& next,
                    const CalendarGroupMetaMap& groupMeta, bool isTutor, const QDateTime& now, int monthOffset,
                    bool ka)
{
    const QDate month = shownMonth(now.date(), monthOffset);
    qint64 lessonCount = 0;
    QSet<QString> groups;
    QSet<QString> tutors;
    for (const GroupLesson& lesson : lessons) {
        if (lesson.status == cancelled)
            continue;
        const std::optional<GroupLesson::Times> times = lesson.times();
        if (!times || times->startDay.year() != month.year() || times->startDay.month() != month.month())
            continue;
        ++lessonCount;
        groups.insert(lesson.groupId);
        // A group's meta names its tutor even when that name is empty.
        const std::optional<CalendarGroupMeta> meta = metaOf(lesson, groupMeta);
        const QString tutor = meta ? meta->tutorName : lesson.tutor;
        if (!tutor.isEmpty())
            tutors.insert(tutor);
    }
    if (lessonCount == 0)
        return i18n::tr(QStringLiteral("shell.summaryNone"));

    QString line = i18n::plural(QStringLiteral("shell.summaryLessons"), lessonCount) + separator
        + (isTutor ? i18n::plural(QStringLiteral("shell.summaryGroups"), groups.size())
                   : i18n::plural(QStringLiteral("shell.summaryTutors"), tutors.size()));
    const std::optional<QDateTime> nextStart = next ? next->startsAt() : std::nullopt;
    if (nextStart) {
        const QString when = relativeDay(now.date(), nextStart->date()).toLower() + QStringLiteral(", ")
            + fmtTime(next->scheduledTime, ka);
        line += separator + i18n::tr(QStringLiteral("shell.summaryNext"), {{QStringLiteral("when"), when}});
    }
    return line;
}

BannerLines bannerLines(const GroupLesson& lesson, const CalendarGroupMetaMap& groupMeta, bool isTutor,
                        const QDateTime& now, bool ka)
{
    BannerLines lines;
    const std::optional<QDateTime> start = lesson.startsAt();
    if (start) {
        const QDate day = start->date();
        lines.dateLine = wdShort(day) + QStringLiteral(", ") + QString::number(day.day()) + QLatin1Char(' ')
            + moShort(day);
        const qint64 daysAway = now.date().daysTo(day);
        if (lesson.isLiveAt(now))
            lines.dateLine = i18n::tr(QStringLiteral("common.today")) + separator + lines.dateLine;
        else if (daysAway == 0 || daysAway == 1)
            lines.dateLine = relativeDay(now.date(), day) + separator + lines.dateLine;
    }

    const QString time = fmtTime(lesson.scheduledTime, ka);
    const QStringList timePieces = time.split(QLatin1Char(' '));
    if (!ka && timePieces.size() == 2) {
        lines.clock = timePieces[0];
        lines.meridiem = timePieces[1];
    } else {
        lines.clock = time;
    }

    lines.title = lesson.title.isEmpty() ? lesson.groupName : lesson.title;

    const std::optional<CalendarGroupMeta> meta = metaOf(lesson, groupMeta);
    QStringList metaPieces{i18n::plural(QStringLiteral("shell.minutes"), shownDuration(lesson))};
    if (isTutor) {
        metaPieces << i18n::plural(QStringLiteral("shell.studentsCount"), meta ? meta->enrolledCount : 0);
    } else {
        const QString tutor = meta && !meta->tutorName.isEmpty() ? meta->tutorName : lesson.tutor;
        if (!tutor.isEmpty())
            metaPieces << tutor;
    }
    if (meta && !meta->level.isEmpty())
        metaPieces << meta->level;
    lines.meta = metaPieces.join(separator);
    return lines;
}

}  // namespace calendar_page

// One line of plain text, cut with an ellipsis when it does not fit.
class CalendarTextLine : public QLabel {
public:
    CalendarTextLine(const TextStyle& style, QWidget* parent)
        : QLabel(parent)
        , style(style)
    {
        setTextFormat(Qt::PlainText);
        style.applyTo(this);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(qCeil(QFontMetricsF(style.font).height()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(style.font);
        painter.setPen(style.color);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(style.font).elidedText(text(), Qt::ElideRight, width()));
    }

private:
    TextStyle style;
};

namespace {

constexpr int pagePadding = 28;
constexpr char32_t previousIcon = 0xE06E;
constexpr char32_t nextIcon = 0xE06F;
constexpr char32_t bannerIcon = 0xE087;
constexpr int bannerIconBox = 44;

// A rounded box behind other widgets: the banner's card, the view switch's track.
class RoundedFrame : public QWidget {
public:
    RoundedFrame(const QColor& fill, std::optional<QColor> border, qreal radius, QWidget* parent)
        : QWidget(parent)
        , fill(fill)
        , border(border)
        , radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(border ? QPen(*border, 1) : QPen(Qt::NoPen));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

private:
    QColor fill;
    std::optional<QColor> border;
    qreal radius;
};

// The banner's icon on a brand-tinted circle.
class IconCircle : public QWidget {
public:
    explicit IconCircle(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(bannerIconBox, bannerIconBox);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::brandTint);
        painter.drawEllipse(QRectF(rect()));
        icons::drawIcon(painter, QRectF(rect()), bannerIcon, 20, palette::brand);
    }
};

// The white dot in front of the join-now text.
class LiveDot : public QWidget {
public:
    explicit LiveDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::white);
        painter.drawEllipse(QRectF(rect()));
    }
};

}  // namespace

CalendarPage::CalendarPage(bool isTutor, const QString& firstName, QList<GroupLesson> lessons,
                           CalendarGroupMetaMap groupMeta, OpenLobbyFn openLobby, QWidget* parent)
    : QWidget(parent)
    , isTutor(isTutor)
    , firstName(firstName)
    , lessons(std::move(lessons))
    , lessonsByDay(calendar_page::byDay(this->lessons))
    , groupMeta(std::move(groupMeta))
    , openLobby(std::move(openLobby))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(pagePadding, pagePadding - 4, pagePadding, pagePadding);
    column->setSpacing(18);
    column->addWidget(buildHeader());
    column->addWidget(buildBanner());
    card = new CalendarGridCard(this);
    column->addWidget(card, 1);

    connect(&i18n::Translator::instance(), &i18n::Translator::languageChanged, this, &CalendarPage::rebuild);
    rebuild();
}

void CalendarPage::setContent(bool tutor, const QString& name, QList<GroupLesson> newLessons,
                              CalendarGroupMetaMap newGroupMeta)
{
    isTutor = tutor;
    firstName = name;
    lessons = std::move(newLessons);
    lessonsByDay = calendar_page::byDay(lessons);
    groupMeta = std::move(newGroupMeta);
    rebuild();
}

void CalendarPage::showPrevious()
{
    (pageState.monthView ? pageState.monthOffset : pageState.weekOffset) -= 1;
    rebuild();
}

void CalendarPage::showNext()
{
    (pageState.monthView ? pageState.monthOffset : pageState.weekOffset) += 1;
    rebuild();
}

void CalendarPage::showToday()
{
    pageState.monthOffset = 0;
    pageState.weekOffset = 0;
    rebuild();
}

void CalendarPage::setMonthView(bool monthView)
{
    pageState.monthView = monthView;
    rebuild();
}

QWidget* CalendarPage::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    greeting = new CalendarTextLine(T::display(600, 26), header);
    // The summary wraps rather than cut: its end says when the next lesson is.
    summary = plainLabel(T::ui(14, 400, palette::mutedText), header);
    summary->setWordWrap(true);
    greeting->setObjectName(QStringLiteral("greeting"));
    summary->setObjectName(QStringLiteral("summary"));
    words->addWidget(greeting);
    words->addWidget(summary);
    row->addLayout(words, 1);

    const auto iconButton = [this, header](char32_t icon, void (CalendarPage::*action)()) {
        auto* button = new ToolbarButton(new IconGlyph(icon, 18, palette::ink), [this, action] { (this->*action)(); },
                                         QMargins(8, 0, 8, 0), header);
        button->setFixedWidth(ToolbarButton::boxHeight);
        return button;
    };
    row->addWidget(iconButton(previousIcon, &CalendarPage::showPrevious));
    row->addWidget(iconButton(nextIcon, &CalendarPage::showNext));
    todayLabel = plainLabel(T::ui(13, 600), header);
    row->addWidget(new ToolbarButton(todayLabel, [this] { showToday(); }, QMargins(14, 0, 14, 0), header));
    row->addSpacing(4);

    auto* segments = new RoundedFrame(palette::lightFill, std::nullopt, 10, header);
    segments->setObjectName(QStringLiteral("viewSwitch"));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(3, 3, 3, 3);
    segmentRow->setSpacing(2);
    monthSegment = buildSegment(true);
    weekSegment = buildSegment(false);
    segmentRow->addWidget(monthSegment);
    segmentRow->addWidget(weekSegment);
    row->addWidget(segments);
    return header;
}

HoverButton* CalendarPage::buildSegment(bool month)
{
    auto* label = plainLabel(T::ui(13, 600), this);
    auto* segment = new HoverButton(label, this);
    segment->setObjectName(month ? QStringLiteral("monthSegment") : QStringLiteral("weekSegment"));
    segment->setRadius(8);
    segment->setPadding(QMargins(14, 0, 14, 0));
    segment->setChildAlignment(Qt::AlignCenter);
    segment->setFixedHeight(ToolbarButton::boxHeight - 6);
    segment->setOnTap([this, month] { setMonthView(month); });
    return segment;
}

QWidget* CalendarPage::buildBanner()
{
    banner = new RoundedFrame(palette::white, palette::lightBorder, 16, this);
    banner->setObjectName(QStringLiteral("nextUpBanner"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(16);
    row->addWidget(new IconCircle(banner));

    auto* when = new QVBoxLayout;
    when->setSpacing(0);
    bannerDate = plainLabel(T::ui(12, 600, palette::mutedText), banner);
    auto* time = new QHBoxLayout;
    time->setSpacing(4);
    bannerClock = plainLabel(T::display(600, 24), banner);
    bannerMeridiem = plainLabel(T::ui(12, 600, palette::secondaryText), banner);
    time->addWidget(bannerClock, 0, Qt::AlignBaseline);
    time->addWidget(bannerMeridiem, 0, Qt::AlignBaseline);
    time->addStretch(1);
    when->addWidget(bannerDate);
    when->addLayout(time);
    row->addLayout(when);

    auto* divider = new QWidget(banner);
    divider->setFixedSize(1, 40);
    divider->setAutoFillBackground(true);
    QPalette dividerColour = divider->palette();
    dividerColour.setColor(QPalette::Window, palette::lightBorder);
    divider->setPalette(dividerColour);
    row->addWidget(divider);

    auto* about = new QVBoxLayout;
    about->setSpacing(3);
    bannerTitle = new CalendarTextLine(T::display(600, 17), banner);
    bannerMeta = new CalendarTextLine(T::ui(13, 400, palette::mutedText), banner);
    bannerDate->setObjectName(QStringLiteral("bannerDate"));
    bannerClock->setObjectName(QStringLiteral("bannerClock"));
    bannerTitle->setObjectName(QStringLiteral("bannerTitle"));
    bannerMeta->setObjectName(QStringLiteral("bannerMeta"));
    about->addWidget(bannerTitle);
    about->addWidget(bannerMeta);
    row->addLayout(about, 1);

    auto* joinContent = new QWidget;
    auto* joinRow = new QHBoxLayout(joinContent);
    joinRow->setContentsMargins(0, 0, 0, 0);
    joinRow->setSpacing(8);
    joinRow->addWidget(new LiveDot(joinContent), 0, Qt::AlignVCenter);
    joinNowLabel = plainLabel(T::ui(14, 600, palette::white), joinContent);
    joinRow->addWidget(joinNowLabel);
    joinNow = new HoverButton(joinContent, banner);
    joinNow->setObjectName(QStringLiteral("joinNow"));
    joinNow->setColor(palette::brand);
    joinNow->setHoverColor(palette::brandDark);
    joinNow->setRadius(10);
    joinNow->setPadding(QMargins(18, 10, 18, 10));
    joinNow->setChildAlignment(Qt::AlignCenter);
    joinNow->setOnTap([this] {
        if (openLobby && !joinLessonId.isEmpty())
            openLobby(joinLessonId);
    });
    row->addWidget(joinNow, 0, Qt::AlignVCenter);
    return banner;
}

void CalendarPage::rebuild()
{
    using namespace calendar_page;
    const QDateTime now = platform::clock().now();
    const QDate today = now.date();
    const bool ka = isGeorgian();

    greeting->setText(firstName.isEmpty()
                          ? i18n::tr(QStringLiteral("shell.greetingNoName"))
                          : i18n::tr(QStringLiteral("shell.greeting"), {{QStringLiteral("name"), firstName}}));
    todayLabel->setText(i18n::tr(QStringLiteral("shell.today")));

    const auto styleSegment = [](HoverButton* segment, const QString& text, bool selected) {
        auto* label = static_cast<QLabel*>(segment->child());
        label->setText(text);
        T::ui(13, 600, selected ? palette::ink : palette::mutedText).applyTo(label);
        segment->setColor(selected ? palette::white : QColor(Qt::transparent));
        segment->setHoverColor(selected ? std::nullopt : std::optional<QColor>(palette::lightBorder));
    };
    styleSegment(monthSegment, i18n::tr(QStringLiteral("shell.month")), pageState.monthView);
    styleSegment(weekSegment, i18n::tr(QStringLiteral("shell.week")), !pageState.monthView);

    const std::optional<GroupLesson> next = nextUp(lessons, now);
    summary->setText(summaryLine(lessons, next, groupMeta, isTutor, now, pageState.monthOffset, ka));
    banner->setVisible(next.has_value());
    joinLessonId = next && next->joinable() ? next->id : QString();
    if (next) {
        const BannerLines lines = bannerLines(*next, groupMeta, isTutor, now, ka);
        bannerDate->setText(lines.dateLine);
        bannerClock->setText(lines.clock);
        bannerMeridiem->setText(lines.meridiem);
        bannerMeridiem->setVisible(!lines.meridiem.isEmpty());
        bannerTitle->setText(lines.title);
        bannerMeta->setText(lines.meta);
        joinNowLabel->setText(i18n::tr(QStringLiteral("shell.joinNow")));
        joinNow->setVisible(next->joinable());
    }

    const QDate firstOfMonth = shownMonth(today, pageState.monthOffset);
    const QList<QDate> days =
        pageState.monthView ? monthDays(today, pageState.monthOffset) : weekDays(today, pageState.weekOffset);
    const QString title =
        pageState.monthView ? calendar_grids::monthTitle(firstOfMonth) : calendar_grids::weekTitle(days.first());
    card->setContent(title, calendar_grids::legend(days, lessonsByDay, groupMeta), pageState.monthView,
                     calendarGridContent(days, firstOfMonth, lessonsByDay, next ? next->id : QString(), now,
                                         groupMeta, ka));
}
