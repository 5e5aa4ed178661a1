#include "app/screens/home/lobby_stage.h"

#include "app/theme/icons.h"
#include "app/theme/text_style.h"
#include "platform/i18n/translator.h"
#include "platform/rtc/video_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace lobby {

namespace {

const QColor stageFill = QColor::fromRgb(0x141517);
const QColor heardGreen = QColor::fromRgb(0x2FBF5C);
const QColor restGrey = QColor::fromRgb(0x3A3C40);
const QColor micOffRed = QColor::fromRgb(0xE06A5F);
constexpr int barCount = 4;
constexpr int barWidth = 3;
constexpr int barGap = 3;

QString glyph(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1);
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

}  // namespace

LevelBars::LevelBars(QWidget* parent)
    : QWidget(parent)
{
    glide.setDuration(120);
    glide.setStartValue(0.0);
    glide.setEndValue(1.0);
    connect(&glide, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void LevelBars::setLevels(const QList<double>& levels, bool active)
{
    QList<double> next;
    for (int i = 0; i < barCount; ++i)
        next << (active ? std::clamp(levels.value(i, 0.0), 0.0, 1.0) : 0.0);
    if (next == to)
        return;
    // Start from wherever the bars are drawn now, so a quick series of changes stays smooth.
    const qreal t = glide.state() == QAbstractAnimation::Running ? glide.currentValue().toReal() : 1.0;
    for (int i = 0; i < barCount; ++i)
        from[i] = from[i] + (to[i] - from[i]) * t;
    to = next;
    glide.stop();
    glide.start();
}

QSize LevelBars::sizeHint() const
{
    return {barCount * barWidth + (barCount - 1) * barGap, 12};
}

void LevelBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal t = glide.state() == QAbstractAnimation::Running ? glide.currentValue().toReal() : 1.0;
    for (int i = 0; i < barCount; ++i) {
        const qreal value = from[i] + (to[i] - from[i]) * t;
        const qreal height = 4 + 8 * value;
        const QColor start = isHeard(from[i]) ? heardGreen : restGrey;
        const QColor end = isHeard(to[i]) ? heardGreen : restGrey;
        const QRectF bar(i * (barWidth + barGap), this->height() - height, barWidth, height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(mix(start, end, t));
        painter.drawRoundedRect(bar, 1.5, 1.5);
    }
}

GlassPill::GlassPill(QWidget* parent)
    : QWidget(parent)
    , items(new QHBoxLayout(this))
{
    items->setContentsMargins(12, 6, 12, 6);
    items->setSpacing(8);
}

void GlassPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(255, 255, 255, 20));
    painter.setBrush(QColor(0, 0, 0, 140));
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

Stage::Stage(QWidget* parent)
    : QWidget(parent)
    , video(new rtc::VideoView(this))
    , youPill(new GlassPill(this))
    , micIcon(new QLabel(youPill))
    , youLabel(new QLabel(youPill))
    , meterPill(new GlassPill(this))
    , levelBars(new LevelBars(meterPill))
    , meterLabel(new QLabel(meterPill))
{
    setMinimumSize(240, 160);
    video->setFit(rtc::VideoView::Fit::Contain);
    video->setMirrored(true);  // a preview of oneself reads like a mirror
    video->hide();

    micIcon->setFont(icons::iconFont(15));
    youLabel->setTextFormat(Qt::PlainText);
    T::ui(13, 500, Qt::white).applyTo(youLabel);
    youPill->row()->addWidget(micIcon);
    youPill->row()->addWidget(youLabel);

    meterLabel->setTextFormat(Qt::PlainText);
    T::ui(12, 500, QColor::fromRgb(0xC9CCD1)).applyTo(meterLabel);
    meterPill->row()->addWidget(levelBars, 0, Qt::AlignVCenter);
    meterPill->row()->addWidget(meterLabel);
}

QString Stage::meterCaption() const
{
    return meterLabel->text();
}

void Stage::setState(const StageState& state)
{
    if (video->track() != state.preview)
        video->setTrack(state.preview);
    video->setVisible(state.preview != nullptr);
    initials = state.initials;
    if (!state.camOn)
        caption = i18n::tr(QStringLiteral("lobby.cameraIsOff"));
    else if (state.camAccess == Access::blocked)
        caption = i18n::tr(QStringLiteral("lobby.camBlocked"));
    else
        caption = i18n::tr(QStringLiteral("lobby.camStarting"));

    micOff = !state.micReady;
    micIcon->setText(glyph(micOff ? icons::micOff : icons::mic));
    micIcon->setStyleSheet(QStringLiteral("color: %1").arg((micOff ? micOffRed : QColor(Qt::white)).name()));
    youLabel->setText(i18n::tr(QStringLiteral("room.you")));
    meterLabel->setText(state.meterCaption);
    levelBars->setLevels(state.levels, state.meterActive);
    placePills();
    update();
}

void Stage::resizeEvent(QResizeEvent*)
{
    video->setGeometry(rect());
    placePills();
}

void Stage::placePills()
{
    constexpr int margin = 14;
    youPill->adjustSize();
    meterPill->adjustSize();
    youPill->move(margin, height() - margin - youPill->height());
    meterPill->move(width() - margin - meterPill->width(), height() - margin - meterPill->height());
    youPill->raise();
    meterPill->raise();
}

void Stage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 18, 18);
    painter.fillPath(card, stageFill);
    if (video->isVisible())
        return;

    constexpr int diameter = 112;
    const QRectF circle(width() / 2.0 - diameter / 2.0, height() / 2.0 - diameter / 2.0 - 18, diameter, diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(0x2A2C30));
    painter.drawEllipse(circle);
    const TextStyle initialsStyle = T::display(600, 38, Qt::white);
    painter.setFont(initialsStyle.font);
    painter.setPen(initialsStyle.color);
    painter.drawText(circle, Qt::AlignCenter, initials);

    const TextStyle captionStyle = T::ui(13, 500, QColor::fromRgb(0x8E9399));
    painter.setFont(captionStyle.font);
    painter.setPen(captionStyle.color);
    painter.drawText(QRectF(0, circle.bottom() + 14, width(), 22), Qt::AlignHCenter | Qt::AlignTop, caption);
}

}  // namespace lobby
