#include "app/screens/home/lobby_controls.h"

#include "app/theme/icons.h"
#include "app/theme/text_style.h"
#include "platform/i18n/translator.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>

namespace lobby {

namespace {

constexpr char32_t chevronGlyph = 57453;
constexpr char32_t placeholderGlyph = 57628;
const QColor offRed = QColor::fromRgb(0xAF3A31);
const QColor nearBlack = QColor::fromRgb(0x15171A);
const QColor boxFill = QColor::fromRgb(0x1B1C1F);
const QColor boxBorder = QColor(255, 255, 255, 20);
const QColor greyText = QColor::fromRgb(0x8E9399);

QString shownLabel(const rtc::MediaDevice& device)
{
    const QString label = device.label.trimmed();
    return label.isEmpty() ? i18n::tr(QStringLiteral("lobby.systemDefault")) : label;
}

// A menu icon drawn from the icon font; the placeholder keeps labels aligned under the check.
QIcon glyphIcon(char32_t codePoint, const QColor& colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    icons::drawIcon(painter, QRectF(0, 0, 32, 32), codePoint, 26, colour);
    return QIcon(pixmap);
}

}  // namespace

RoundControl::RoundControl(QWidget* parent)
    : Tappable(parent)
{
    setFixedSize(sizeHint());
}

void RoundControl::set(char32_t icon, const QString& tooltip, bool isOff)
{
    glyph = icon;
    off = isOff;
    setToolTip(tooltip);
    update();
}

void RoundControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    icons::drawIcon(painter, QRectF(rect()), glyph, 20, off ? offRed : nearBlack);
}

IconBtn::IconBtn(char32_t icon, QWidget* parent)
    : Tappable(parent)
    , glyph(icon)
{
    setFixedSize(sizeHint());
}

void IconBtn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(boxBorder);
    painter.setBrush(boxFill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    icons::drawIcon(painter, QRectF(rect()), glyph, 18, Qt::white);
}

DevicePicker::DevicePicker(char32_t icon, QWidget* parent)
    : Tappable(parent)
    , glyph(icon)
{
    setFixedHeight(44);
    setOnTap([this] { openMenu(); });
    setReacts(false);
}

void DevicePicker::set(const QList<rtc::MediaDevice>& list, const std::optional<rtc::MediaDevice>& choice)
{
    devices = list;
    chosen = choice;
    setReacts(!devices.isEmpty());
    setToolTip(devices.isEmpty() ? QString() : label());
    updateGeometry();
    update();
}

void DevicePicker::setOnChoose(std::function<void(const rtc::MediaDevice&)> action)
{
    onChoose = std::move(action);
}

QString DevicePicker::label() const
{
    if (devices.isEmpty())
        return i18n::tr(QStringLiteral("lobby.noDevice"));
    if (!chosen)
        return i18n::tr(QStringLiteral("lobby.systemDefault"));
    return shownLabel(*chosen);
}

QMenu* DevicePicker::openMenu()
{
    if (devices.isEmpty())
        return nullptr;
    if (menu)
        menu->deleteLater();
    menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu { background: #1B1C1F; color: white; border: 1px solid #2A2C30; "
                                       "padding: 4px; } QMenu::item { padding: 6px 14px 6px 8px; } "
                                       "QMenu::item:selected { background: #2A2C30; }"));
    for (const rtc::MediaDevice& device : std::as_const(devices)) {
        const bool isChosen = chosen && chosen->deviceId == device.deviceId;
        // QAction's text would read "&" as a shortcut marker: double it so labels stay as given.
        QString text = shownLabel(device);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* entry = menu->addAction(glyphIcon(isChosen ? icons::check : placeholderGlyph,
                                                   isChosen ? QColor(Qt::white) : QColor(Qt::transparent)),
                                         text);
        entry->setProperty("chosen", isChosen);
        connect(entry, &QAction::triggered, this, [this, device] {
            if (onChoose)
                onChoose(device);
        });
    }
    menu->popup(mapToGlobal(QPoint(0, height() + 4)));
    return menu;
}

QSize DevicePicker::sizeHint() const
{
    const TextStyle style = T::ui(13, 500);
    const int text = QFontMetrics(style.font).horizontalAdvance(label());
    return {std::min(14 + 18 + 8 + text + 4 + 8 + 16 + 12, 280), 44};  // a little slack against rounding
}

QSize DevicePicker::minimumSizeHint() const
{
    return {96, 44};
}

void DevicePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(boxBorder);
    painter.setBrush(boxFill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const QColor textColour = devices.isEmpty() ? greyText : QColor(Qt::white);
    icons::drawIcon(painter, QRectF(14, 0, 18, height()), glyph, 16, textColour);
    icons::drawIcon(painter, QRectF(width() - 12 - 16, 0, 16, height()), chevronGlyph, 14, greyText);
    const TextStyle style = T::ui(13, 500, textColour);
    painter.setFont(style.font);
    painter.setPen(style.color);
    const QRectF textBox(14 + 18 + 8, 0, width() - (14 + 18 + 8) - (12 + 16 + 8), height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(style.font).elidedText(label(), Qt::ElideRight, int(textBox.width())));
}

ControlsBar::ControlsBar(QWidget* parent)
    : QWidget(parent)
    , mic(new RoundControl(this))
    , cam(new RoundControl(this))
    , micDevices(new DevicePicker(57624, this))
    , camDevices(new DevicePicker(57765, this))
{
    arrange(false);
}

void ControlsBar::resizeEvent(QResizeEvent* event)
{
    const bool narrow = event->size().width() < oneRowWidth;
    if (narrow != twoRows)
        arrange(narrow);
}

void ControlsBar::arrange(bool inTwoRows)
{
    twoRows = inTwoRows;
    delete outer;  // the widgets stay; only their places change
    outer = new QBoxLayout(inTwoRows ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);

    auto* switches = new QHBoxLayout;
    switches->setSpacing(12);
    switches->addWidget(mic);
    switches->addWidget(cam);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(10);
    const QSizePolicy::Policy across = inTwoRows ? QSizePolicy::Ignored : QSizePolicy::Preferred;
    for (DevicePicker* picker : {micDevices, camDevices}) {
        picker->setSizePolicy(across, QSizePolicy::Fixed);
        pickers->addWidget(picker, inTwoRows ? 1 : 0);
    }
    if (inTwoRows) {
        switches->addStretch();
        outer->addLayout(switches);
        outer->addLayout(pickers);
    } else {
        outer->addLayout(switches);
        outer->addStretch();
        outer->addLayout(pickers);
    }
}

}  // namespace lobby
