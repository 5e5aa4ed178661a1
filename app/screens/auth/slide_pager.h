#pragma once

#include <QList>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

// A horizontal pager: one page in view at a time, moved by dragging (a pull of 15 % of the
// width is enough to turn a page) or by the mouse wheel, with an animated settle. There is
// no automatic advance.
class SlidePager : public QWidget {
    Q_OBJECT

public:
    static constexpr int settleMs = 300;

    explicit SlidePager(QWidget* parent = nullptr);

    // Takes ownership; pages are shown in the order they are added.
    void addPage(QWidget* page);
    int count() const { return pages.size(); }
    int currentIndex() const { return settled; }
    // The page in view, or the one it is on its way to.
    int targetIndex() const { return target; }
    // Moves to the page with the settle animation, or at once.
    void showPage(int index, bool animate = true);
    // Moves `step` pages on from the one in view or on its way there (forward when positive).
    void turn(int step) { showPage(target + step); }

signals:
    // Another page has settled in view.
    void pageSettled(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void layoutPages();
    void settleAt(int index);

    QList<QWidget*> pages;
    qreal offset = 0;  // in pages: 1.5 is half way between the second and the third
    int settled = 0;
    int target = 0;
    QVariantAnimation settle;
    std::optional<QPointF> dragStart;
    qreal dragStartOffset = 0;
    int wheelAccumulated = 0;
};
