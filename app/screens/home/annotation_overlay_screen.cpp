#include "app/screens/home/annotation_overlay_screen.h"

#include "app/common/dropped_failures.h"

#include "app/screens/home/annotation_overlay.h"
#include "app/room/overlay_input.h"
#include "app/room/room_session.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/press_scale.h"
#include "platform/i18n/translator.h"
#include "platform/window/window_manager.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QTimer>

namespace {

constexpr char32_t passthroughGlyph = 57795;
const QColor barFill = QColor::fromRgb(0x1B1D21);
constexpr int barBottomMargin = 28;
constexpr int toolSize = 36;
constexpr int swatchSize = 24;

QCoro::Task<void> shadowOff()
{
    co_await wm::windowManager().setHasShadow(false);
}

// One face of the toolbar: a round tool (active: white with a dark icon; inactive:
// translucent with a white icon), a colour swatch (ringed when chosen) or the done pill.
class ToolFace : public QWidget {
public:
    enum class Kind { Tool, Swatch, Pill };

    ToolFace(Kind kind, QWidget* parent = nullptr) : QWidget(parent), kind(kind)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setTool(char32_t glyph, bool isActive)
    {
        icon = glyph;
        active = isActive;
        update();
    }
    void setSwatch(const QColor& colour, bool chosen)
    {
        fill = colour;
        active = chosen;
        update();
    }
    void setText(const QString& label)
    {
        text = label;
        updateGeometry();
        update();
    }
    bool isActive() const { return active; }

    QSize sizeHint() const override
    {
        if (kind == Kind::Pill)
            return {QFontMetrics(T::ui(13, 600).font).horizontalAdvance(text) + 32, toolSize};
        return kind == Kind::Swatch ? QSize(swatchSize + 6, swatchSize + 6) : QSize(toolSize, toolSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF box = rect();
        switch (kind) {
        case Kind::Tool:
            painter.setBrush(active ? palette::white : QColor(255, 255, 255, 38));
            painter.drawEllipse(box);
            icons::drawIcon(painter, box, icon, 17, active ? barFill : palette::white);
            return;
        case Kind::Swatch:
            if (active) {
                painter.setPen(QPen(palette::white, 2));
                painter.drawEllipse(box.adjusted(1, 1, -1, -1));
                painter.setPen(Qt::NoPen);
            }
            painter.setBrush(fill);
            painter.drawEllipse(box.adjusted(4, 4, -4, -4));
            return;
        case Kind::Pill:
            painter.setBrush(palette::white);
            painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
            painter.setFont(T::ui(13, 600).font);
            painter.setPen(barFill);
            painter.drawText(box, Qt::AlignCenter, text);
            return;
        }
    }

private:
    Kind kind;
    char32_t icon = 0;
    QColor fill;
    QString text;
    bool active = false;
};

// The dark rounded bar with a soft shadow around it, drawn by hand: a graphics effect here
// would fight the press effect of the controls inside.
class Toolbar : public QWidget {
public:
    static constexpr int shadow = 8;

    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF bar = QRectF(rect()).adjusted(shadow, shadow, -shadow, -shadow);
        for (int ring = shadow; ring > 0; --ring) {
            painter.setBrush(QColor(0, 0, 0, 10));
            const QRectF spread = bar.adjusted(-ring, -ring + 3, ring, ring + 3);
            painter.drawRoundedRect(spread, spread.height() / 2, spread.height() / 2);
        }
        painter.setBrush(barFill);
        painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    }
};

ToolFace* faceOf(PressScale* press)
{
    return static_cast<ToolFace*>(press->child());
}

}  // namespace

const QList<QColor>& AnnotationOverlayScreen::swatches()
{
    static const QList<QColor> colours = {QColor::fromRgba(0xFFF5C542), QColor::fromRgba(0xFFFF5D5D),
                                          QColor::fromRgba(0xFF4ADE80), QColor::fromRgba(0xFF5AA9FF)};
    return colours;
}

AnnotationOverlayScreen::AnnotationOverlayScreen(RoomSession* session, std::function<void()> onDone,
                                                 std::function<void()> onStopShare, QWidget* parent)
    : QWidget(parent)
    , session(session)
    , onDone(std::move(onDone))
    , onStopShare(std::move(onStopShare))
    , _color(swatches().constFirst())
{
    const QPointer<AnnotationOverlayScreen> self(this);
    AnnotationOverlay::Actions strokes;
    strokes.onBegin = [self](StrokePoint point) {
        if (self && self->session)
            self->session->beginStroke(_hex(self->_color), point, strokeWidth);
    };
    strokes.onExtend = [self](StrokePoint point) {
        if (self && self->session)
            self->session->extendStroke(point);
    };
    strokes.onEnd = [self] {
        if (self && self->session)
            dropped::detach(self->session->endStroke(), "Ending a stroke");
    };
    overlay = new AnnotationOverlay(session ? session->strokes() : QList<AnnotStroke>(), true, std::nullopt,
                                    std::move(strokes), this);

    bar = new Toolbar(this);
    bar->setObjectName(QStringLiteral("overlayToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(Toolbar::shadow + 10, Toolbar::shadow + 8, Toolbar::shadow + 8, Toolbar::shadow + 8);
    row->setSpacing(6);
    const auto add = [&](const QString& name, ToolFace::Kind kind, std::function<void()> onTap) {
        auto* press = new PressScale(new ToolFace(kind), bar);
        press->setObjectName(name);
        press->setOnTap(std::move(onTap));
        press->setCursor(Qt::PointingHandCursor);
        row->addWidget(press, 0, Qt::AlignVCenter);
        return press;
    };
    const auto divider = [&] {
        auto* line = new QWidget(bar);
        line->setFixedSize(1, 22);
        line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 40);"));
        row->addWidget(line, 0, Qt::AlignVCenter);
    };
    add(QStringLiteral("draw"), ToolFace::Kind::Tool, [self] {
        if (self)
            dropped::detach(self->_setDrawing(true), "Switching to drawing");
    })->setToolTip(i18n::tr("room.annotateDraw"));
    add(QStringLiteral("passthrough"), ToolFace::Kind::Tool, [self] {
        if (self)
            dropped::detach(self->_setDrawing(false), "Switching to pass-through");
    })->setToolTip(i18n::tr("room.annotatePassthrough"));
    divider();
    for (int index = 0; index < swatches().size(); ++index) {
        add(QStringLiteral("swatch%1").arg(index), ToolFace::Kind::Swatch, [self, index] {
            if (!self)
                return;
            self->_color = swatches()[index];
            self->rebuild();
        })->setToolTip(_hex(swatches()[index]));
    }
    divider();
    add(QStringLiteral("clear"), ToolFace::Kind::Tool, [self] {
        if (self && self->session)
            dropped::detach(self->session->clearAnnotations(), "Clearing the annotations");
    })->setToolTip(i18n::tr("room.annotateClear"));
    add(QStringLiteral("stopShare"), ToolFace::Kind::Tool, [self] {
        if (self && self->onStopShare)
            self->onStopShare();
    })->setToolTip(i18n::tr("room.stopShare"));
    faceOf(add(QStringLiteral("done"), ToolFace::Kind::Pill, [self] {
               if (self && self->onDone)
                   self->onDone();
           }))->setText(i18n::tr("room.annotateDone"));

    // Esc leaves the overlay as the done pill does, wherever the focus is in the window.
    auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(leave, &QShortcut::activated, this, [self] {
        if (self && self->onDone)
            self->onDone();
    });

    if (session)
        sessionChanges = connect(session, &RoomSession::changed, this, &AnnotationOverlayScreen::_onSession);
    rebuild();
}

PressScale* AnnotationOverlayScreen::control(const QString& name) const
{
    return bar->findChild<PressScale*>(name);
}

QString AnnotationOverlayScreen::_hex(const QColor& colour)
{
    const auto channel = [](float value) {
        return QStringLiteral("%1").arg(qRound(value * 255) & 0xFF, 2, 16, QLatin1Char('0'));
    };
    return (QLatin1Char('#') + channel(colour.redF()) + channel(colour.greenF()) + channel(colour.blueF())).toUpper();
}

void AnnotationOverlayScreen::_onSession()
{
    rebuild();
}

void AnnotationOverlayScreen::rebuild()
{
    overlay->setStrokes(session ? session->strokes() : QList<AnnotStroke>());
    overlay->setDrawingEnabled(_drawing);
    faceOf(control(QStringLiteral("draw")))->setTool(icons::pencil, _drawing);
    faceOf(control(QStringLiteral("passthrough")))->setTool(passthroughGlyph, !_drawing);
    for (int index = 0; index < swatches().size(); ++index)
        faceOf(control(QStringLiteral("swatch%1").arg(index)))->setSwatch(swatches()[index], swatches()[index] == _color);
    faceOf(control(QStringLiteral("clear")))->setTool(icons::eraser, false);
    faceOf(control(QStringLiteral("stopShare")))->setTool(icons::screenShareOff, false);
    update();
}

QCoro::Task<void> AnnotationOverlayScreen::_setDrawing(bool value)
{
    const QPointer<AnnotationOverlayScreen> self(this);
    _drawing = value;
    rebuild();
    const bool clickThrough = co_await OverlayInput::setClickThrough(!value);
    Q_UNUSED(clickThrough);
    if (self)
        co_await self->_syncInteractiveRegion();
}

QCoro::Task<void> AnnotationOverlayScreen::_syncInteractiveRegion()
{
    const QPointer<AnnotationOverlayScreen> self(this);
    if (!isVisible() || bar->size().isEmpty())
        co_return;
    try {
        const QRect bounds = co_await wm::windowManager().getBounds();
        if (self) {
            // Hosts compare the rectangle with the pointer in device pixels.
            const QPoint offset = self->bar->mapTo(self->window(), QPoint(0, 0));
            const qreal ratio = self->devicePixelRatioF();
            const QRectF toolbarOnScreen(QPointF(bounds.topLeft() + offset) * ratio, QSizeF(self->bar->size()) * ratio);
            const QList<QRectF> rects{toolbarOnScreen};
            const bool sent = co_await OverlayInput::setInteractiveRects(rects);
            Q_UNUSED(sent);
        }
    } catch (...) {
        // No rectangle is sent; the host keeps what it had.
        dropped::logFailure("Sending the toolbar's rectangle");
    }
    if (self)
        Q_EMIT self->interactiveRegionSynced();
}

void AnnotationOverlayScreen::paintEvent(QPaintEvent*)
{
    if (!_drawing)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor frame = _color;
    frame.setAlphaF(0.85f);
    painter.setPen(QPen(frame, 4));
    painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
}

void AnnotationOverlayScreen::resizeEvent(QResizeEvent*)
{
    overlay->setGeometry(rect());
    placeToolbar();
}

void AnnotationOverlayScreen::placeToolbar()
{
    const QSize size = bar->sizeHint();
    bar->setGeometry((width() - size.width()) / 2, height() - barBottomMargin - size.height(), size.width(),
                     size.height());
    bar->raise();
}

void AnnotationOverlayScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce)
        return;
    shownOnce = true;
    // After the first frame, when the toolbar has its place on the screen.
    QTimer::singleShot(0, this, [this] { mounted(); });
}

void AnnotationOverlayScreen::mounted()
{
    dropped::detach(_syncInteractiveRegion(), "Sending the toolbar's rectangle");
    dropped::detach(shadowOff(), "Turning the overlay's shadow off");
}
