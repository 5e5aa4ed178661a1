#include "app/widgets/s_button.h"

#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/press_scale.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

struct Colours {
    QColor fill;
    QColor border;  // invalid: no border
    QColor foreground;
};

Colours coloursOf(const QString& variant)
{
    if (variant == QLatin1String("outline"))
        return {palette::white, palette::outline, palette::ink};
    if (variant == QLatin1String("ghost"))
        return {Qt::transparent, QColor(), palette::secondaryText};
    return {palette::brand, QColor(), palette::white};
}

constexpr qreal cornerRadius = 10;
constexpr int iconGap = 8;

}  // namespace

// The painted body of the button; the surrounding PressScale gives it press feedback.
class ButtonFace : public QWidget {
public:
    explicit ButtonFace(QWidget* parent) : QWidget(parent)
    {
        spin.setStartValue(0.0);
        spin.setEndValue(360.0);
        spin.setDuration(900);
        spin.setLoopCount(-1);
        QObject::connect(&spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    QString label;
    std::optional<char32_t> icon;
    QString variant = QStringLiteral("primary");
    bool large = false;
    bool loading = false;

    TextStyle labelStyle() const { return large ? T::sans(16, 600) : T::sans(14, 500); }
    int boxHeight() const { return large ? 48 : 40; }
    int padding() const { return large ? 20 : 16; }
    int iconSize() const { return large ? 18 : 16; }

    int contentWidth() const
    {
        const qreal text = QFontMetricsF(labelStyle().font).horizontalAdvance(label);
        return qCeil(text) + (icon ? iconSize() + (label.isEmpty() ? 0 : iconGap) : 0);
    }

    QSize sizeHint() const override { return {contentWidth() + 2 * padding(), boxHeight()}; }
    QSize minimumSizeHint() const override
    {
        return {(icon ? iconSize() : 0) + 2 * padding(), boxHeight()};
    }

    void setLoading(bool value)
    {
        loading = value;
        syncSpinner();
        update();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        syncSpinner();
        QWidget::showEvent(event);
    }
    void hideEvent(QHideEvent* event) override
    {
        syncSpinner();
        QWidget::hideEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        const Colours colours = coloursOf(variant);

        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(colours.border.isValid() ? QPen(colours.border, 1) : Qt::NoPen);
        painter.setBrush(colours.fill);
        painter.drawRoundedRect(box, cornerRadius, cornerRadius);

        if (loading)
            paintSpinner(painter, colours.foreground);
        else
            paintContent(painter, colours.foreground);
    }

private:
    void paintContent(QPainter& painter, const QColor& colour)
    {
        const TextStyle style = labelStyle();
        const qreal available = width() - 2 * padding();
        const qreal iconPart = icon ? iconSize() + (label.isEmpty() ? 0 : iconGap) : 0;
        const QFontMetricsF metrics(style.font);
        const QString shown = metrics.elidedText(label, Qt::ElideRight, qMax<qreal>(0, available - iconPart));
        const qreal rowWidth = iconPart + metrics.horizontalAdvance(shown);
        qreal x = (width() - rowWidth) / 2;
        if (icon) {
            icons::drawIcon(painter, QRectF(x, 0, iconSize(), height()), *icon, iconSize(), colour);
            x += iconPart;
        }
        painter.setFont(style.font);
        painter.setPen(colour);
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

    void paintSpinner(QPainter& painter, const QColor& colour)
    {
        const qreal diameter = large ? 20 : 18;
        const QRectF circle(QPointF(width() - diameter, height() - diameter) / 2, QSizeF(diameter, diameter));
        QPen pen(colour, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const int start = qRound(-spin.currentValue().toReal() * 16);
        painter.drawArc(circle.adjusted(1, 1, -1, -1), start, 270 * 16);
    }

    void syncSpinner()
    {
        if (loading && isVisible())
            spin.start();
        else
            spin.stop();
    }

    QVariantAnimation spin;
};

SButton::SButton(const QString& label, QWidget* parent)
    : QWidget(parent), face(new ButtonFace(nullptr)), press(new PressScale(nullptr, this))
{
    face->label = label;
    press->setChild(face);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(press);
    setExpand(false);
    refresh();
}

void SButton::setLabel(const QString& label)
{
    face->label = label;
    refresh();
}

QString SButton::label() const { return face->label; }

void SButton::setIcon(std::optional<char32_t> codePoint)
{
    face->icon = codePoint;
    refresh();
}

void SButton::setOnTap(std::function<void()> callback)
{
    onTap = std::move(callback);
    refresh();
}

void SButton::setVariant(const QString& variant)
{
    face->variant = variant;
    refresh();
}

QString SButton::variant() const { return face->variant; }

void SButton::setExpand(bool expand)
{
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SButton::setLarge(bool large)
{
    face->large = large;
    refresh();
}

void SButton::setLoading(bool loading)
{
    face->setLoading(loading);
    refresh();
}

bool SButton::isLoading() const { return face->loading; }

bool SButton::acceptsTaps() const { return onTap && isEnabled() && !face->loading; }

void SButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        refresh();
    QWidget::changeEvent(event);
}

void SButton::refresh()
{
    // A disabled or loading button is inert: no press feedback and no tap.
    if (acceptsTaps())
        press->setOnTap([this] {
            if (!acceptsTaps())
                return;
            const auto tap = onTap;  // the tap may delete this button
            tap();
        });
    else
        press->setOnTap(nullptr);
    face->updateGeometry();
    updateGeometry();
    update();
    face->update();
}
