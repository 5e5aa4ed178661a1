#include "app/screens/auth/sheet_chrome.h"

#include "app/common/dropped_failures.h"
#include "app/theme/curves.h"
#include "app/theme/fonts.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/focus_ring.h"
#include "app/widgets/keyboard_navigation.h"
#include "app/widgets/press_scale.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <exception>

namespace {

constexpr int sheetWidth = 560;
constexpr int cardRadius = 24;
constexpr int sideMargin = 24;
constexpr int topBarHeight = 30;
constexpr int bottomMargin = 24;

// Covers a freshly shown step with its picture, which fades in while it slides up from 4 %
// of its height below. A picture rather than a graphics effect: the step's own controls
// carry effects of their own, and Qt does not nest them.
//
// The picture shows the step as it will stand once the card has its new height: until then
// the scroller squeezes the step into the old one.
class StepEntrance : public QWidget {
public:
    StepEntrance(QWidget* step, int settledHeight) : QWidget(step->parentWidget())
    {
        setObjectName(QStringLiteral("stepEntrance"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        step->resize(step->width(), settledHeight);
        if (step->layout())
            step->layout()->activate();
        picture = step->grab();
        setGeometry(step->geometry());
        raise();
        show();
    }

    void setProgress(qreal value)
    {
        progress = value;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette::white);
        painter.setOpacity(progress);
        painter.drawPixmap(QPointF(0, (1.0 - progress) * 0.04 * height()), picture);
    }

private:
    QPixmap picture;
    qreal progress = 0;
};

// A round icon button wrapped in press feedback.
PressScale* roundIconButton(char32_t icon, qreal diameter, std::function<void()> onTap, QWidget* parent)
{
    class Face : public QWidget {
    public:
        explicit Face(char32_t icon) : icon(icon) {}
        char32_t icon;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette::lightFill);
            painter.drawEllipse(QRectF(rect()));
            icons::drawIcon(painter, QRectF(rect()), icon, width() * 0.5, palette::ink);
        }
    };
    auto* button = new PressScale(new Face(icon), parent);
    button->setFixedSize(qRound(diameter), qRound(diameter));
    button->setOnTap(std::move(onTap));
    return button;
}

// The waving hand needs the emoji font the text styles fall back to; where it is missing the
// hand would show as an empty box, so the greeting then goes without it. A look-up by name:
// asking each installed family for the glyph costs seconds of the first sheet's opening.
bool canDrawWavingHand() { return QFontDatabase::hasFamily(fonts::emojiFamily); }

const QString wave = QStringLiteral("👋  ");

const TextStyle& titleStyle()
{
    static const TextStyle style = T::display(700, 24);
    return style;
}

}  // namespace

void prepareSheetGreeting()
{
    if (!canDrawWavingHand())
        return;
    QImage scratch(48, 48, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    painter.setFont(titleStyle().font);
    painter.drawText(QPointF(0, 36), wave);
}

SheetShell::SheetShell(QWidget* parent)
    : QWidget(parent), scroller(new QScrollArea(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(sideMargin, 10, sideMargin, bottomMargin);
    column->setSpacing(4);

    auto* topBar = new QHBoxLayout;
    topBar->setContentsMargins(0, 0, 0, 0);
    topBar->addStretch();
    auto* close = roundIconButton(0xE1B2, topBarHeight, [this] {
        if (onClose)
            onClose();
    }, this);
    close->setToolTip(QStringLiteral("Esc"));
    topBar->addWidget(close);
    column->addLayout(topBar);

    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroller->viewport()->setAutoFillBackground(false);
    scroller->setMinimumHeight(0);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    scroller->setWidget(holder);
    holder->installEventFilter(this);
    column->addWidget(scroller, 1);

    heightAnimation.setDuration(heightMs);
    heightAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&heightAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shownHeight = value.toInt();
        updateGeometry();
    });
    // While the card grows to a taller step the step does not fit yet; that is no reason to
    // offer a scroll bar.
    connect(&heightAnimation, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State state) {
        scroller->setVerticalScrollBarPolicy(state == QAbstractAnimation::Running ? Qt::ScrollBarAlwaysOff
                                                                                  : Qt::ScrollBarAsNeeded);
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SheetShell::setOnClose(std::function<void()> action) { onClose = std::move(action); }

void SheetShell::setStep(QWidget* step)
{
    QWidget* holder = scroller->widget();
    if (current) {
        current->hide();
        current->deleteLater();
    }
    current = step;
    holder->layout()->addWidget(step);
    step->show();  // at once: the layout would only show it from the event loop
    holder->layout()->activate();
    // A new step of an open sheet takes the keyboard as the sheet did when it opened.
    if (QWidget* layer = keyboard::topLayer(window()); layer && layer->isAncestorOf(this))
        keyboard::focusFirstField(step);
    delete entrance.data();  // a step that came in moments ago is in place at once
    auto* cover = new StepEntrance(step, contentHeight());
    entrance = cover;
    auto* fadeIn = new QVariantAnimation(cover);
    fadeIn->setDuration(stepMs);
    fadeIn->setEasingCurve(curves::easeOut());
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    connect(fadeIn, &QVariantAnimation::valueChanged, cover,
            [cover](const QVariant& value) { cover->setProgress(value.toReal()); });
    // The picture stays until the card has its height, so the squeezed step never shows.
    connect(fadeIn, &QVariantAnimation::finished, cover, [this, cover] {
        if (heightAnimation.state() != QAbstractAnimation::Running) {
            cover->deleteLater();
            return;
        }
        connect(&heightAnimation, &QAbstractAnimation::stateChanged, cover,
                [cover](QAbstractAnimation::State state) {
                    if (state == QAbstractAnimation::Stopped)
                        cover->deleteLater();
                });
    });
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    scroller->verticalScrollBar()->setValue(0);
    followContent();
}

int SheetShell::contentHeight() const
{
    const QWidget* holder = scroller->widget();
    const int contentWidth = (width() > 0 ? width() : sheetWidth) - 2 * sideMargin;
    const int wanted = holder->layout()->hasHeightForWidth() ? holder->layout()->heightForWidth(contentWidth)
                                                             : holder->layout()->sizeHint().height();
    // The scroller never makes its content lower than the content's minimum: a card lower
    // than that would scroll.
    return qMax(wanted, holder->layout()->totalMinimumSize().height());
}

int SheetShell::naturalHeight() const { return 10 + topBarHeight + 4 + contentHeight() + bottomMargin; }

QSize SheetShell::sizeHint() const { return {sheetWidth, shownHeight >= 0 ? shownHeight : naturalHeight()}; }

QSize SheetShell::minimumSizeHint() const { return {0, 0}; }

void SheetShell::followContent()
{
    const int target = naturalHeight();
    if (shownHeight < 0 || !isVisible()) {
        heightAnimation.stop();
        shownHeight = target;
        updateGeometry();
        return;
    }
    if (heightAnimation.state() == QAbstractAnimation::Running && heightAnimation.endValue().toInt() == target)
        return;
    // Content that comes back before a running change of height has moved the card leaves
    // it where it is: the change, heading elsewhere, stops.
    heightAnimation.stop();
    if (target == shownHeight)
        return;
    heightAnimation.setStartValue(shownHeight);
    heightAnimation.setEndValue(target);
    heightAnimation.start();
}

bool SheetShell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroller->widget() && event->type() == QEvent::LayoutRequest)
        followContent();
    return QWidget::eventFilter(watched, event);
}

void SheetShell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    const QRectF box(rect());
    card.addRoundedRect(box.adjusted(0, 0, 0, cardRadius), cardRadius, cardRadius);  // square bottom corners
    painter.fillPath(card, palette::white);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::outline);
    painter.drawRoundedRect(QRectF(width() / 2.0 - 20, 10, 40, 5), 2.5, 2.5);
}

SheetHeader::SheetHeader(const QString& title, bool withWave, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), titleLabel(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (onBack)
        row->addWidget(roundIconButton(0xE06E, 38, std::move(onBack), this));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    titleLabel->setText(withWave && canDrawWavingHand() ? wave + title : title);
    titleStyle().applyTo(titleLabel);
    row->addWidget(titleLabel, 1);
}

// The painted card of a role row; its looks move between selected and not over 160 ms.
class RoleCardFace : public QWidget {
public:
    RoleCardFace(char32_t icon, QString title, QString description, bool selected)
        : icon(icon), title(std::move(title)), description(std::move(description)), selected(selected)
    {
        setFixedHeight(78);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        blend.setDuration(160);
        blend.setEasingCurve(curves::easeOut());
        connect(&blend, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            amount = value.toReal();
            update();
        });
        amount = selected ? 1 : 0;
    }

    void setSelected(bool value)
    {
        if (value == selected)
            return;
        selected = value;
        blend.stop();
        blend.setStartValue(amount);
        blend.setEndValue(selected ? 1.0 : 0.0);
        if (isVisible())
            blend.start();
        else
            amount = selected ? 1 : 0;
        update();
    }

    char32_t icon;
    QString title, description;
    bool selected;

protected:
    void paintEvent(QPaintEvent*) override
    {
        auto mix = [this](const QColor& off, const QColor& on) {
            return QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * amount,
                                    off.greenF() + (on.greenF() - off.greenF()) * amount,
                                    off.blueF() + (on.blueF() - off.blueF()) * amount);
        };
        const QColor fill = mix(palette::white, palette::brand);
        const QColor border = mix(palette::lightBorder, palette::brand);
        const QColor content = mix(palette::ink, palette::white);
        const QColor secondary = mix(palette::mutedText, QColor(0xDD, 0xE3, 0xFF));

        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(border, 1.2));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 16, 16);

        icons::drawIcon(painter, QRectF(16, 0, 28, height()), icon, 24, content);
        const qreal textLeft = 58, textRight = width() - 48;
        const TextStyle titleStyle = T::sans(16, 700);
        const TextStyle descriptionStyle = T::sans(13, 400);
        const QFontMetricsF titleMetrics(titleStyle.font), descriptionMetrics(descriptionStyle.font);
        const qreal blockHeight = titleMetrics.height() + 2 + descriptionMetrics.height();
        const qreal top = (height() - blockHeight) / 2;
        painter.setFont(titleStyle.font);
        painter.setPen(content);
        painter.drawText(QRectF(textLeft, top, textRight - textLeft, titleMetrics.height()), Qt::AlignLeft,
                         titleMetrics.elidedText(title, Qt::ElideRight, textRight - textLeft));
        painter.setFont(descriptionStyle.font);
        painter.setPen(secondary);
        painter.drawText(QRectF(textLeft, top + titleMetrics.height() + 2, textRight - textLeft,
                                descriptionMetrics.height()),
                         Qt::AlignLeft, descriptionMetrics.elidedText(description, Qt::ElideRight, textRight - textLeft));
        icons::drawIcon(painter, QRectF(width() - 44, 0, 28, height()), selected ? 0xE226 : 0xE06F, 20, content);
    }

private:
    QVariantAnimation blend;
    qreal amount = 0;
};

SheetRoleRow::SheetRoleRow(char32_t icon, const QString& title, const QString& description, bool selected,
                           std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), face(new RoleCardFace(icon, title, description, selected))
{
    auto* press = new PressScale(face, this);
    press->setOnTap(std::move(onTap));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(press);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SheetRoleRow::setSelected(bool selected) { face->setSelected(selected); }

bool SheetRoleRow::isSelected() const { return face->selected; }

ResendLine::ResendLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setMinimumHeight(32);
    FocusRing::attach(this, [this] { runTap(); })->setActive(false);
}

void ResendLine::set(const QString& label, bool enabled, std::function<void()> action)
{
    setText(label);
    active = enabled;
    onTap = std::move(action);
    T::sans(14, 600, enabled ? palette::brand : palette::mutedText).applyTo(this);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    FocusRing::of(this)->setActive(enabled && onTap);
}

void ResendLine::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    runTap();
}

void ResendLine::runTap()
{
    if (!active || !onTap)
        return;
    const auto action = onTap;
    try {
        action();
    } catch (...) {
        dropped::logFailure("The resend action");
    }
}

QLabel* sheetSubLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    T::sans(14, 400, palette::mutedText, 1.4).applyTo(label);
    return label;
}
