#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

// A modal bottom sheet inside the window: it dims the screen it covers and slides the sheet
// up from the bottom edge. The sheet takes the height of its content, up to the height of
// the screen. A tap on the dimmed area, Escape, the sheet's close control or dragging the
// sheet down closes it. A closed sheet is hidden at once and deleted soon after; what it
// started must check isOpen() before touching it.
class ModalSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr QRgb scrimColour = 0x8C0F1228;
    static constexpr int slideMs = 250;
    static constexpr int maxSheetWidth = 560;

    // Shows `sheet` (taking ownership) over `host` and returns the presentation.
    static ModalSheet* present(QWidget* host, QWidget* sheet);
    // The presentation holding `widget`, if any.
    static ModalSheet* of(const QWidget* widget);

    QWidget* sheet() const { return content; }
    bool isOpen() const { return open; }
    // Closes the sheet; does nothing once closed.
    void dismiss();

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ModalSheet(QWidget* host, QWidget* sheet);
    void place();

    QPointer<QWidget> content;
    QVariantAnimation slide;
    qreal shown = 0;     // 0 hidden below the edge, 1 fully up
    qreal dragged = 0;   // pixels the user has pulled the sheet down
    std::optional<QPointF> dragStart;
    bool pressedOnScrim = false;
    bool open = true;
};
