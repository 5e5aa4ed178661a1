/*
 * Shows the notifications in a card with a soft shadow, under a header that counts the unread ones
 * and can mark them all read. A change in the controller or of the language leads to redraw, which
 * rebuilds the whole content instead of updating it. Sizes are worked out from the top down: the
 * header is measured first, the list gets at most the height that is left, and the widget then
 * fixes its own size around both. Taps only call markRead on the controller; the new look comes
 * with the redraw that its changed signal sets off.
 */
#include "app/screens/shell/notifications_popover.h"

#include "app/notifications/notifications_controller.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/count_pill.h"
#include "app/widgets/hover_button.h"
#include "app/widgets/plain_label.h"
#include "platform/i18n/translator.h"
#include "platform/system/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The widget is larger than the visible card by this much on each side; layout margins, fixed size
// and painting all have to count it.
constexpr int shadow = NotificationsPopover::shadowMargin;
constexpr qreal cardRadius = 14;
constexpr int sidePadding = 14;
constexpr int endPadding = 14;
constexpr int headerGap = 10;
constexpr int rowGap = 4;
constexpr int dotSize = 8;
// The fill that sets an unread row apart from the white card.
const QColor unreadFill = QColor::fromRgb(0xEE, 0xF2, 0xFA);

constexpr qint64 minuteMs = 60 * 1000;
constexpr qint64 hourMs = 60 * minuteMs;
constexpr qint64 dayMs = 24 * hourMs;

// Text from documents: never read as markup.
QLabel* namedLabel(const QString& text, const TextStyle& style, const QString& name)
{
    QLabel* label = plainLabel(text, style);
    label->setObjectName(name);
    return label;
}

// The dot of a row, painted only when unread. A read row keeps the same 8 px empty, so the texts
// of all rows start at the same left edge.
class UnreadDot : public QWidget {
public:
    explicit UnreadDot(bool unread) : unread(unread)
    {
        setObjectName(QStringLiteral("dot"));
        setFixedSize(dotSize, dotSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!unread)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::brand);
        painter.drawEllipse(rect());
    }

private:
    bool unread;
};

HoverButton* notificationRow(const StudentNotification& notification, bool unread, std::function<void()> onTap)
{
    auto* inside = new QWidget;
    auto* row = new QHBoxLayout(inside);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* dotColumn = new QVBoxLayout;
    dotColumn->setContentsMargins(0, 6, 0, 0);
    dotColumn->addWidget(new UnreadDot(unread));
    dotColumn->addStretch();
    row->addLayout(dotColumn);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* title = namedLabel(notification.title, T::sans(13.5, 600), QStringLiteral("title"));
    QLabel* body = namedLabel(notification.body, T::sans(13, 400, palette::secondaryText), QStringLiteral("body"));
    for (QLabel* wrapped : {title, body})
        wrapped->setWordWrap(true);
    text->addWidget(title);
    text->addWidget(body);
    text->addWidget(namedLabel(notifications_popover::_when(notification.createdAt),
                               T::ui(11.5, 400, palette::mutedText), QStringLiteral("time")));
    row->addLayout(text, 1);

    auto* button = new HoverButton(inside);
    button->setObjectName(QStringLiteral("notificationRow"));
    // The rows share one object name, so this property is what tells them apart.
    button->setProperty("notificationId", notification.id);
    button->setColor(unread ? unreadFill : palette::white);
    button->setRadius(10);
    button->setPadding(QMargins(10, 10, 12, 10));
    button->setOnTap(std::move(onTap));
    return button;
}

// The height a widget wants at a given width, for content that wraps.
int heightAt(QWidget* widget, int width)
{
    // Wrapped text grows taller as it gets narrower, so the height must be asked for at the real
    // width. A widget without such a height, or one that answers with a negative number, falls
    // back to its size hint.
    const int wrapped = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    return wrapped >= 0 ? wrapped : widget->sizeHint().height();
}

}  // namespace

namespace notifications_popover {

QString _when(qint64 createdAtMs)
{
    const QString justNow = QStringLiteral("date.justNow");
    // A missing or zero time would otherwise count as an age of decades.
    if (createdAtMs <= 0)
        return i18n::tr(justNow);
    const qint64 age = platform::clock().now().toMSecsSinceEpoch() - createdAtMs;
    // A time ahead of the local clock gives a negative age and also lands here.
    if (age < minuteMs)
        return i18n::tr(justNow);
    if (age < hourMs)
        return i18n::tr(QStringLiteral("date.minAgo"), {QString::number(age / minuteMs)});
    if (age < dayMs)
        return i18n::tr(QStringLiteral("date.hoursAgo"), {QString::number(age / hourMs)});
    // Days are full 24-hour spans, not calendar dates: 30 hours ago is "yesterday", and so is 47
    // hours ago, while 48 hours makes 2 days.
    const qint64 days = age / dayMs;
    if (days == 1)
        return i18n::tr(QStringLiteral("common.yesterday"));
    // Weeks round down: 6 days are still told in days, 7 to 13 days make 1 week, and 14 make 2.
    if (days > 6)
        return i18n::tr(QStringLiteral("date.weeksAgo"), {QString::number(days / 7)});
    return i18n::tr(QStringLiteral("date.daysAgo"), {QString::number(days)});
}

}  // namespace notifications_popover

NotificationsPopover::NotificationsPopover(NotificationsController& controller, QWidget* parent)
    : QWidget(parent)
    , controller(controller)
    , frame(new QVBoxLayout(this))
{
    frame->setContentsMargins(shadow + sidePadding, shadow + endPadding, shadow + sidePadding, shadow + endPadding);
    connect(&controller, &DataController::changed, this, &NotificationsPopover::redraw);
    connect(&i18n::Translator::instance(), &i18n::Translator::languageChanged, this, &NotificationsPopover::redraw);
    redraw();
}

void NotificationsPopover::redraw()
{
    // The old content is deleted later, not at once, because a redraw can start from a tap on one
    // of its own rows, whose handler is then still running. Hidden, it takes no room in the layout
    // meanwhile.
    if (content) {
        content->hide();
        content->deleteLater();
    }
    // With no user id the reader is an empty string, and the rows are still built.
    const QString reader = controller.uid().value_or(QString());
    const int unread = controller.unreadCount();
    const int innerWidth = panelWidth - 2 * sidePadding;

    content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(headerGap);
    QWidget* header = buildHeader(unread);
    column->addWidget(header);
    // What the list may use of maxHeight: a header 30 px high leaves maxHeight - 28 - 10 - 30. The
    // header must therefore be complete before the list is built.
    const int room = maxHeight - 2 * endPadding - headerGap - heightAt(header, innerWidth);

    if (controller.notifications().isEmpty()) {
        auto* empty = new QWidget;
        auto* texts = new QVBoxLayout(empty);
        texts->setContentsMargins(0, 24, 0, 24);
        texts->setSpacing(4);
        // Each key serves twice, as the end of the translation key and as the label's object name.
        for (const auto& [key, style] : {std::pair{QStringLiteral("emptyTitle"), T::sans(14, 600)},
                                         std::pair{QStringLiteral("emptyBody"), T::sans(13, 400, palette::mutedText)}}) {
            QLabel* label = namedLabel(i18n::tr(QStringLiteral("notifications.") + key), style, key);
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            texts->addWidget(label);
        }
        column->addWidget(empty);
    } else {
        column->addWidget(buildList(reader, room));
    }

    frame->addWidget(content);
    // Measured at the inner width, after the list has its fixed height, so the card shrinks to
    // short content. Padding and shadow are added back on both sides.
    setFixedSize(panelWidth + 2 * shadow, heightAt(content, innerWidth) + 2 * endPadding + 2 * shadow);
    // A child made while its parent is already visible stays hidden until it is shown.
    content->show();
    update();
}

QWidget* NotificationsPopover::buildHeader(int unread)
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(namedLabel(i18n::tr(QStringLiteral("shell.notifications")), T::sans(16, 600),
                              QStringLiteral("heading")));
    if (unread > 0) {
        auto* pill = new CountPill(i18n::tr(QStringLiteral("shell.newCount"), {QString::number(unread)}));
        pill->setObjectName(QStringLiteral("newCount"));
        row->addWidget(pill);
    }
    // Pushes the button to the right edge, away from the heading and the count.
    row->addStretch();
    if (unread > 0) {
        auto* markAllButton =
            new HoverButton(namedLabel(i18n::tr(QStringLiteral("shell.markAll")), T::sans(13, 600, palette::brand),
                                       QStringLiteral("label")));
        markAllButton->setObjectName(QStringLiteral("markAll"));
        markAllButton->setHoverColor(palette::brandTint);
        markAllButton->setRadius(6);
        markAllButton->setPadding(QMargins(8, 4, 8, 4));
        markAllButton->setOnTap([this] { markAll(); });
        row->addWidget(markAllButton);
    }
    return header;
}

QWidget* NotificationsPopover::buildList(const QString& reader, int room)
{
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(rowGap);
    for (const StudentNotification& notification : controller.notifications()) {
        // The tap handler outlives this loop, so it keeps its own copy of the id.
        const QString id = notification.id;
        rows->addWidget(notificationRow(notification, notification.isUnreadFor(reader),
                                        [this, id] { controller.markRead(id); }));
    }

    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    scroller->setWidget(list);
    // A short list keeps its own height and a long one scrolls: with 400 px of room, 120 stays 120
    // and 900 becomes 400. The width has to match the inner width in redraw, or the wrapped rows
    // would be measured wrongly.
    scroller->setFixedHeight(qMin(heightAt(list, panelWidth - 2 * sidePadding), room));
    return scroller;
}

void NotificationsPopover::markAll()
{
    const QString reader = controller.uid().value_or(QString());
    // The list is a value: marking does not change it under the walk.
    const QList<StudentNotification> shown = controller.notifications();
    for (const StudentNotification& notification : shown) {
        if (notification.isUnreadFor(reader))
            controller.markRead(notification.id);
    }
}

void NotificationsPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(shadow, shadow, -shadow, -shadow);
    painter.setPen(Qt::NoPen);
    // The shadow is a stack of nearly clear rounded rectangles, the largest first. They overlap
    // more towards the card, so it darkens inwards. Each sits 4 px low: at step 10 the rectangle
    // reaches 6 px above the card and 14 px below it.
    for (int step = shadow; step > 0; step -= 2) {
        painter.setBrush(QColor(0x15, 0x17, 0x1A, 4));
        painter.drawRoundedRect(card.adjusted(-step, -step + 4, step, step + 4), cardRadius + step, cardRadius + step);
    }
    painter.setPen(QPen(palette::lightBorder, 1));
    painter.setBrush(palette::white);
    // Painted last, so the white card covers the middle of the shadow layers.
    painter.drawRoundedRect(card, cardRadius, cardRadius);
}
