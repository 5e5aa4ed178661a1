#include "app/screens/auth/sign_in_controls.h"

#include "app/common/dropped_failures.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/focus_ring.h"
#include "app/widgets/progress_spinner.h"
#include "platform/i18n/translator.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <exception>
#include <numbers>

namespace {

constexpr qreal cornerRadius = 12;
constexpr int googleHeight = 50;
constexpr int markSize = 20;
constexpr int markGap = 12;
constexpr int sidePadding = 18;

TextStyle googleLabelStyle() { return T::sans(15, 600); }

// The spinner only shows while busy, so it carries the busy look's 60 % itself.
QColor busySpinnerColour()
{
    QColor colour = palette::ink;
    colour.setAlphaF(0.6);
    return colour;
}

}  // namespace

AuthErrorBanner::AuthErrorBanner(const QString& message, QWidget* parent)
    : QWidget(parent), text(new QLabel(this))
{
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    T::sans(14, 500, palette::errorBoxText, 1.35).applyTo(text);

    auto* icon = new QLabel(QString(QChar(0xE077)), this);
    icon->setFont(icons::iconFont(16));
    QPalette colours = icon->palette();
    colours.setColor(QPalette::WindowText, palette::errorBoxText);
    icon->setPalette(colours);
    icon->setFixedSize(18, QFontMetricsF(text->font()).height());
    icon->setAlignment(Qt::AlignCenter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1, Qt::AlignTop);
    // Its height follows its width (the message wraps). A "Minimum" height would hold it
    // at its preferred height, worked out for a narrow width, and make the sheet's content
    // taller than the card that was sized for it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMessage(message);
}

void AuthErrorBanner::setMessage(const QString& message) { text->setText(message); }

void AuthErrorBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::errorBoxFill);
    painter.drawRoundedRect(rect(), 12, 12);
}

void paintGoogleG(QPainter& painter, const QRectF& square)
{
    const qreal r = square.width() / 2;
    const QPointF c = square.center();
    const qreal stroke = 0.42 * r;
    const qreal ring = 0.78 * r;
    const QRectF circle(c.x() - ring, c.y() - ring, 2 * ring, 2 * ring);

    // Angles run clockwise on screen; Qt's arcs run counter-clockwise in 1/16 degree.
    auto sixteenths = [](qreal radians) { return qRound(radians * 180.0 / std::numbers::pi * 16); };
    struct Arc {
        qreal start;
        QRgb colour;
    };
    constexpr qreal length = 1.4;
    const Arc arcs[] = {{-0.5, 0xFF4285F4}, {0.9, 0xFF34A853}, {2.3, 0xFFFBBC05}, {3.7, 0xFFEA4335}};

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const Arc& arc : arcs) {
        QPen pen{QColor::fromRgba(arc.colour), stroke};
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawArc(circle, -sixteenths(arc.start), -sixteenths(length));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF4285F4));
    painter.drawRect(QRectF(c.x(), c.y() - stroke / 2, 0.9 * r, stroke));
    painter.restore();
}

GoogleBtn::GoogleBtn(const QString& label, QWidget* parent)
    : QWidget(parent), customLabel(label), spinner(new ProgressSpinner(busySpinnerColour(), markSize - 2, 2.2, this))
{
    spinner->hide();
    setCursor(Qt::PointingHandCursor);
    FocusRing::attach(this, [this] { tap(); }, cornerRadius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GoogleBtn::setOnTap(std::function<void()> action) { onTap = std::move(action); }

void GoogleBtn::setBusy(bool value)
{
    busy = value;
    spinner->setVisible(busy);
    setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

QString GoogleBtn::label() const
{
    return customLabel.isEmpty() ? i18n::tr(QStringLiteral("auth.continueWithGoogle")) : customLabel;
}

QSize GoogleBtn::sizeHint() const
{
    const qreal text = QFontMetricsF(googleLabelStyle().font).horizontalAdvance(label());
    return {qCeil(text) + markSize + markGap + 2 * sidePadding, googleHeight};
}

QSize GoogleBtn::minimumSizeHint() const { return {markSize + 2 * sidePadding, googleHeight}; }

QRectF GoogleBtn::markBox() const
{
    const QFontMetricsF metrics(googleLabelStyle().font);
    const qreal available = width() - 2 * sidePadding - markSize - markGap;
    const qreal text = qMin(available, metrics.horizontalAdvance(label()));
    const qreal left = (width() - (markSize + markGap + qMax<qreal>(0, text))) / 2;
    return QRectF(left, (height() - markSize) / 2.0, markSize, markSize);
}

void GoogleBtn::resizeEvent(QResizeEvent* event)
{
    spinner->move(markBox().center().toPoint() - QPoint(spinner->width() / 2, spinner->height() / 2));
    QWidget::resizeEvent(event);
}

void GoogleBtn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(busy ? 0.6 : 1.0);
    painter.setPen(QPen(palette::ink, 1));
    painter.setBrush(palette::white);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);

    const QRectF mark = markBox();
    if (!busy)
        paintGoogleG(painter, mark);
    const TextStyle style = googleLabelStyle();
    const QFontMetricsF metrics(style.font);
    const qreal textLeft = mark.right() + markGap;
    const QString shown = metrics.elidedText(label(), Qt::ElideRight, qMax<qreal>(0, width() - sidePadding - textLeft));
    painter.setFont(style.font);
    painter.setPen(style.color);
    painter.drawText(QRectF(textLeft, 0, width() - sidePadding - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     shown);
}

void GoogleBtn::tap()
{
    if (busy || !onTap)
        return;
    const auto action = onTap;  // the action may replace this button
    try {
        action();
    } catch (...) {
        dropped::logFailure("The Google button's action");
    }
}

void GoogleBtn::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

OrDivider::OrDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OrDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const TextStyle style = T::sans(13, 500, palette::mutedText);
    const QString word = i18n::tr(QStringLiteral("common.or"));
    const QFontMetricsF metrics(style.font);
    const qreal wordWidth = metrics.horizontalAdvance(word) + 2 * 14;
    const qreal line = (width() - wordWidth) / 2;
    const qreal y = height() / 2.0;
    painter.setPen(QPen(palette::outline, 1));
    painter.drawLine(QPointF(0, y), QPointF(line, y));
    painter.drawLine(QPointF(width() - line, y), QPointF(width(), y));
    painter.setFont(style.font);
    painter.setPen(style.color);
    painter.drawText(QRectF(line, 0, wordWidth, height()), Qt::AlignCenter, word);
}
