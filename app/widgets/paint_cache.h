#pragma once

#include <QPixmap>
#include <functional>

class QPainter;
class QWidget;

// What a widget painted, kept between paints: while neither its content nor its size
// changed, a paint copies the kept picture instead of laying out and drawing again (a
// month of lesson chips, say, on every expose, scroll or animation frame around it).
class PaintCache {
public:
    // The content changed: the next paint draws afresh.
    void invalidate() { stale = true; }

    // Draws `widget`'s picture with `target`, first painting it with `paint` when the
    // content changed or the widget's size or pixel ratio did.
    void draw(QPainter& target, const QWidget& widget, const std::function<void(QPainter&)>& paint);

private:
    QPixmap picture;
    bool stale = true;
};
