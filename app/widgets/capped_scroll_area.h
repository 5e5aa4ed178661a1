#pragma once

#include <QScrollArea>

// A vertically scrolling box as high as its content, up to a cap: short content takes only
// the height it needs, longer content scrolls inside the cap.
class CappedScrollArea : public QScrollArea {
    Q_OBJECT

public:
    // Takes ownership of `content`.
    CappedScrollArea(QWidget* content, int cap, QWidget* parent = nullptr);

    int cap() const { return maxHeight; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int maxHeight;
};
