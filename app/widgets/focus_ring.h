#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

// Makes a control drawn by hand usable from the keyboard like a push button: Tab reaches it
// while it is active, a ring in brand blue shows while it has the focus from the keyboard,
// and Enter or Space runs its action. Clicking does not take the focus from a text field.
class FocusRing : public QWidget {
    Q_OBJECT

public:
    // Adds the ring to `control` (which owns it). The ring follows the control's rounded
    // shape with `radius`; a negative radius makes it a pill (half the height).
    static FocusRing* attach(QWidget* control, std::function<void()> activate, qreal radius = 10);
    // The ring on `control`, if it has one.
    static FocusRing* of(const QWidget* control);

    // An inactive control is left out of the Tab order and ignores keys.
    void setActive(bool active);
    bool isActive() const { return active; }
    void setRadius(qreal value);
    // The line inside the blue one, white unless set: a light control on a blue ground needs
    // a dark one, or the ring vanishes between the two.
    void setInnerColor(const QColor& color);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    FocusRing(QWidget* control, std::function<void()> activate, qreal radius);

    QWidget* control;
    std::function<void()> activate;
    qreal radius;
    QColor innerColor = Qt::white;
    bool active = true;
};
