#pragma once

#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

// Shows one child at a time. A change of child cross-fades over 120 ms: the new screen
// fades in with an ease-out curve while the old one fades out with an ease-in curve. The
// fade is painted from pictures of both screens on a layer above them, because screens
// carry graphics effects of their own (press feedback) and Qt cannot nest effects. The old
// screen is deleted later, so it may still finish the handler that caused the switch.
class FadeSwitcher : public QWidget {
    Q_OBJECT

public:
    explicit FadeSwitcher(QWidget* parent = nullptr);

    // Takes ownership of `next`. Without `animate` the switch is immediate.
    void setCurrent(QWidget* next, bool animate);
    QWidget* current() const { return _current; }
    bool isFading() const { return fade.state() == QAbstractAnimation::Running; }

    static constexpr int durationMs = 120;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class FadeLayer;

    QPointer<QWidget> _current;
    FadeLayer* layer;
    QVariantAnimation fade;
};
