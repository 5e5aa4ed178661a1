#include "app/widgets/capped_scroll_area.h"

CappedScrollArea::CappedScrollArea(QWidget* content, int cap, QWidget* parent)
    : QScrollArea(parent), maxHeight(cap)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(content);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int CappedScrollArea::heightForWidth(int width) const
{
    const QWidget* content = widget();
    if (!content)
        return 0;
    const int wanted = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return qMin(maxHeight, qMax(0, wanted));
}

QSize CappedScrollArea::sizeHint() const
{
    const int width = widget() ? widget()->sizeHint().width() : 0;
    return {width, heightForWidth(this->width() > 0 ? this->width() : width)};
}

QSize CappedScrollArea::minimumSizeHint() const { return {0, qMin(maxHeight, sizeHint().height())}; }
