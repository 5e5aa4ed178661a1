#include "app/screens/auth/modal_sheet.h"

#include "app/theme/curves.h"
#include "app/widgets/keyboard_navigation.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int topGap = 24;           // the sheet never covers the screen's very top
constexpr qreal closeDragShare = 0.3;  // pulled down this share of its height, the sheet closes

}  // namespace

ModalSheet* ModalSheet::present(QWidget* host, QWidget* sheet)
{
    auto* presentation = new ModalSheet(host, sheet);
    presentation->show();  // the keyboard moves to the sheet's first field
    presentation->raise();
    presentation->slide.start();
    return presentation;
}

ModalSheet* ModalSheet::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* presentation = qobject_cast<ModalSheet*>(const_cast<QWidget*>(w)))
            return presentation;
    }
    return nullptr;
}

ModalSheet::ModalSheet(QWidget* host, QWidget* sheet) : QWidget(host), content(sheet)
{
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(host->rect());
    sheet->setParent(this);
    sheet->installEventFilter(this);
    host->installEventFilter(this);
    keyboard::addLayer(this, [this] { dismiss(); });

    slide.setDuration(slideMs);
    slide.setEasingCurve(curves::easeOut());
    slide.setStartValue(0.0);
    slide.setEndValue(1.0);
    connect(&slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown = value.toReal();
        place();
        update();
    });
    place();
}

void ModalSheet::dismiss()
{
    if (!open)
        return;
    open = false;
    slide.stop();
    hide();
    // The sheet may be the one asking (its close control); it is deleted once its handler
    // has returned, and counts as gone from now on (isOpen).
    emit closed();
    deleteLater();
}

void ModalSheet::place()
{
    if (!content)
        return;
    const int sheetWidth = qMin(width(), maxSheetWidth);
    const int sheetHeight = qMin(content->sizeHint().height(), height() - topGap);
    const qreal top = height() - sheetHeight * shown + dragged;
    content->setGeometry((width() - sheetWidth) / 2, qRound(top), sheetWidth, sheetHeight);
}

bool ModalSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        place();
    } else if (watched == content && event->type() == QEvent::LayoutRequest) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor scrim = QColor::fromRgba(scrimColour);
    scrim.setAlphaF(scrim.alphaF() * shown);
    painter.fillRect(rect(), scrim);
}

// Presses that no control inside the sheet took arrive here: on the sheet they start a drag,
// outside it they are taps on the dimmed area.
void ModalSheet::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool onSheet = content && content->geometry().contains(event->position().toPoint());
    pressedOnScrim = !onSheet;
    if (onSheet)
        dragStart = event->position();
}

void ModalSheet::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragStart)
        return;
    dragged = qMax<qreal>(0, event->position().y() - dragStart->y());
    place();
}

void ModalSheet::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (pressedOnScrim) {
        pressedOnScrim = false;
        if (!content || !content->geometry().contains(event->position().toPoint()))
            dismiss();
        return;
    }
    if (!dragStart)
        return;
    dragStart.reset();
    if (content && dragged > content->height() * closeDragShare) {
        dismiss();
        return;
    }
    dragged = 0;
    place();
}
