#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class AnnotationOverlay;
class PressScale;
class RoomSession;

// What the window shows while it is the annotation overlay over a shared display: the
// lesson's strokes on a transparent surface, a frame in the chosen colour while drawing,
// and a toolbar to switch between drawing and letting clicks through to the programs
// below, pick a colour, clear, stop sharing or finish. In pass-through mode the host keeps
// only the toolbar's screen rectangle clickable.
class AnnotationOverlayScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr double strokeWidth = 0.003;
    static const QList<QColor>& swatches();

    AnnotationOverlayScreen(RoomSession* session, std::function<void()> onDone, std::function<void()> onStopShare,
                            QWidget* parent = nullptr);

    bool drawing() const { return _drawing; }
    QColor color() const { return _color; }
    AnnotationOverlay* surface() const { return overlay; }
    QWidget* toolbar() const { return bar; }
    // The toolbar's controls by name: "draw", "passthrough", "swatch0".."swatch3", "clear",
    // "stopShare", "done".
    PressScale* control(const QString& name) const;

    QCoro::Task<void> _setDrawing(bool value);
    QCoro::Task<void> _syncInteractiveRegion();
    static QString _hex(const QColor& colour);

Q_SIGNALS:
    // The toolbar's rectangle went to the host (or failing to, was dropped); for observers.
    void interactiveRegionSynced();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _onSession();
    void rebuild();
    void placeToolbar();
    void mounted();

    QPointer<RoomSession> session;
    std::function<void()> onDone;
    std::function<void()> onStopShare;
    bool _drawing = true;
    QColor _color;
    AnnotationOverlay* overlay;
    QWidget* bar;
    QMetaObject::Connection sessionChanges;
    bool shownOnce = false;
};
