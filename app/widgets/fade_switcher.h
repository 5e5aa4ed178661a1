#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

// Shows one child at a time. A change of child cross-fades: the new one fades in with an
// ease-out curve while the old one fades out with an ease-in curve, then the old one is
// deleted (later, so a screen may still finish the handler that caused the switch).
class FadeSwitcher : public QWidget {
    Q_OBJECT

public:
    explicit FadeSwitcher(QWidget* parent = nullptr);

    // Takes ownership of `next`. Without `animate` the switch is immediate.
    void setCurrent(QWidget* next, bool animate);
    QWidget* current() const { return _current; }

    static constexpr int durationMs = 120;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void finishFade();

    QPointer<QWidget> _current;
    QPointer<QWidget> _outgoing;
    QVariantAnimation fade;
};
