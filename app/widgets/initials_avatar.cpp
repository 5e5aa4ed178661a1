#include "app/widgets/initials_avatar.h"

#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "platform/system/network_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

InitialsAvatar::InitialsAvatar(QWidget* parent)
    : QWidget(parent), background(palette::brandTint), foreground(palette::brandDark)
{
    setDiameter(diameter);
}

void InitialsAvatar::setInitials(const QString& text)
{
    initials = text;
    update();
}

void InitialsAvatar::setDiameter(int size)
{
    diameter = qMax(1, size);
    setFixedSize(diameter, diameter);
    update();
}

void InitialsAvatar::setBackground(const QColor& colour)
{
    background = colour;
    update();
}

void InitialsAvatar::setForeground(const QColor& colour)
{
    foreground = colour;
    update();
}

void InitialsAvatar::setFontSize(qreal size)
{
    fontSize = size;
    update();
}

void InitialsAvatar::setWeight(int value)
{
    weight = value;
    update();
}

void InitialsAvatar::setPhotoUrl(const QString& address)
{
    if (address == photoUrl)
        return;
    photoUrl = address;
    photo = QImage();
    // A newer address outdates any load still under way.
    const quint64 request = ++photoRequest;
    update();
    if (!address.isEmpty())
        loadPhoto(address, request);
}

QCoro::Task<> InitialsAvatar::loadPhoto(QString address, quint64 request)
{
    QPointer<InitialsAvatar> self(this);
    std::optional<QImage> loaded;
    try {
        loaded = co_await platform::loadNetworkImage(QUrl(address));
    } catch (...) {
        loaded.reset();
    }
    if (!self || self->photoRequest != request)
        co_return;
    if (loaded)
        self->photo = *loaded;
    self->update();
    emit self->photoSettled(loaded.has_value());
}

void InitialsAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, diameter, diameter);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    painter.fillRect(circle, background);

    const TextStyle style = T::sans(fontSize, weight, foreground);
    painter.setFont(style.font);
    painter.setPen(style.color);
    painter.drawText(circle, Qt::AlignCenter, initials);

    if (!photo.isNull()) {
        // Fill the circle, cropping the longer side.
        const QSizeF scaled = QSizeF(photo.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(circle.center() - QPointF(scaled.width(), scaled.height()) / 2, scaled);
        painter.drawImage(target, photo);
    }
}
