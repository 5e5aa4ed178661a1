#include "app/screens/home/room_stage.h"

#include "app/screens/home/room_tile.h"
#include "app/theme/text_style.h"
#include "platform/i18n/translator.h"
#include "platform/rtc/video_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace room_stage {

namespace {

const QColor featureFill = QColor::fromRgb(0x17191C);
constexpr int stripHeight = 104;
constexpr int gap = 10;
constexpr qreal featureRadius = 14;

QScrollArea* bareScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return scroll;
}

// Grows or shrinks a pool of tile views to `count`, reusing the ones there are: a video
// view that stays keeps its picture between redraws.
void resizePool(QList<TileView*>& pool, qsizetype count, QWidget* parent)
{
    while (pool.size() > count)
        delete pool.takeLast();
    while (pool.size() < count) {
        auto* tile = new TileView(parent);
        tile->show();
        pool.append(tile);
    }
}

}  // namespace

// The dark rounded box of the featured video; its layers all cover it.
class RoomStage::FeatureBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(featureFill);
        painter.drawRoundedRect(QRectF(rect()), featureRadius, featureRadius);
    }
    void resizeEvent(QResizeEvent*) override
    {
        for (QObject* child : children()) {
            if (auto* layer = qobject_cast<QWidget*>(child); layer && layer->property("fillsBox").toBool())
                layer->setGeometry(rect());
            if (auto* video = qobject_cast<rtc::VideoView*>(child))
                video->setMask(roundedRegion(rect(), featureRadius));
        }
    }
};

// Tiles in columns of 16:9 cells, as large as lets every row fit the height in view, but
// never so small that faces cannot be made out: then the grid grows and scrolls.
class RoomStage::Grid : public QWidget {
public:
    using QWidget::QWidget;

    QList<TileView*> pool;
    int viewportHeight = 0;

    void arrange()
    {
        const qsizetype count = pool.size();
        if (count == 0) {
            setMinimumHeight(0);
            return;
        }
        const int columns = galleryColumns(count);
        const int rows = int((count + columns - 1) / columns);
        const int byWidth = (width() - (columns - 1) * gap) / columns;
        const int byHeight = (viewportHeight - (rows - 1) * gap) * 16 / 9 / rows;
        const int cellWidth = std::max(std::min(byWidth, byHeight), std::min(byWidth, 220));
        const int cellHeight = cellWidth * 9 / 16;
        const int gridWidth = columns * cellWidth + (columns - 1) * gap;
        const int gridHeight = rows * cellHeight + (rows - 1) * gap;
        setMinimumHeight(gridHeight);
        const int left = (width() - gridWidth) / 2;
        const int top = std::max(0, (viewportHeight - gridHeight) / 2);
        for (qsizetype i = 0; i < count; ++i) {
            const int row = int(i / columns);
            const int column = int(i % columns);
            pool[i]->setGeometry(left + column * (cellWidth + gap), top + row * (cellHeight + gap), cellWidth,
                                 cellHeight);
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(); }
};

RoomStage::RoomStage(AnnotationOverlay::Actions strokeActions, QWidget* parent)
    : QWidget(parent)
{
    speaker = new QWidget(this);
    auto* speakerColumn = new QVBoxLayout(speaker);
    speakerColumn->setContentsMargins(0, 0, 0, 0);
    speakerColumn->setSpacing(gap);

    featureBox = new FeatureBox(speaker);
    featured = new rtc::VideoView(featureBox);
    featured->setFit(rtc::VideoView::Fit::Contain);
    featured->setMirrored(false);
    featured->setAttribute(Qt::WA_TransparentForMouseEvents);
    featured->setProperty("fillsBox", true);
    waiting = new QLabel(featureBox);
    waiting->setTextFormat(Qt::PlainText);
    waiting->setAlignment(Qt::AlignCenter);
    waiting->setWordWrap(true);
    T::ui(15, 500, QColor(255, 255, 255, 140)).applyTo(waiting);
    waiting->setProperty("fillsBox", true);
    strokes = new AnnotationOverlay({}, false, std::nullopt, std::move(strokeActions), featureBox);
    strokes->setProperty("fillsBox", true);
    largeBadge = new TutorBadge(true, featureBox);
    largeBadge->move(14, 14);
    speakerColumn->addWidget(featureBox, 1);

    strip = bareScrollArea(speaker);
    strip->setFixedHeight(stripHeight + 14);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripRow = new QWidget;
    stripRow->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(stripRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    row->addStretch();
    row->addStretch();
    strip->setWidget(stripRow);
    speakerColumn->addWidget(strip);

    galleryScroll = bareScrollArea(this);
    galleryScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid = new Grid;
    grid->setAutoFillBackground(false);
    galleryScroll->setWidget(grid);

    setState({});
}

void RoomStage::setState(const StageState& state)
{
    shown = state;
    speaker->setVisible(!state.gallery);
    galleryScroll->setVisible(state.gallery);
    if (state.gallery)
        updateGallery();
    else
        updateSpeaker();
    strokes->setVisible(!state.gallery && state.feature.isShare);
}

QList<TileView*> RoomStage::tiles() const
{
    return shown.gallery ? grid->pool : stripTiles;
}

AnnotationOverlay* RoomStage::strokeLayer() const
{
    return strokes->isVisibleTo(this) ? strokes : nullptr;
}

bool RoomStage::showsTutorBadge() const
{
    return largeBadge->isVisibleTo(this);
}

void RoomStage::resizeEvent(QResizeEvent*)
{
    speaker->setGeometry(rect());
    galleryScroll->setGeometry(rect());
    grid->viewportHeight = galleryScroll->viewport()->height();
    grid->arrange();
}

void RoomStage::updateSpeaker()
{
    const SpeakerFeature& feature = shown.feature;
    featured->setTrack(feature.track);
    featured->setVisible(feature.track != nullptr);
    waiting->setVisible(feature.track == nullptr);
    waiting->setText(shown.waitingText);
    largeBadge->setVisible(feature.tutorCameraFeatured);
    largeBadge->raise();
    if (feature.isShare) {
        strokes->setAspect(feature.shareAspect);
        strokes->setDrawingEnabled(shown.drawingEnabled);
        strokes->setStrokes(shown.strokes);
        strokes->raise();
    } else {
        strokes->setDrawingEnabled(false);
    }

    auto* row = static_cast<QHBoxLayout*>(stripRow->layout());
    const qsizetype before = stripTiles.size();
    resizePool(stripTiles, shown.tiles.size(), stripRow);
    for (qsizetype i = before; i < stripTiles.size(); ++i) {
        stripTiles[i]->setFixedSize(stripHeight * 16 / 9, stripHeight);
        // Between the two stretches, so the strip stays centred.
        row->insertWidget(int(i) + 1, stripTiles[i]);
    }
    for (qsizetype i = 0; i < stripTiles.size(); ++i)
        stripTiles[i]->setTile(shown.tiles[i]);
}

void RoomStage::updateGallery()
{
    resizePool(grid->pool, shown.tiles.size(), grid);
    for (qsizetype i = 0; i < grid->pool.size(); ++i)
        grid->pool[i]->setTile(shown.tiles[i]);
    grid->viewportHeight = galleryScroll->viewport()->height();
    grid->arrange();
}

}  // namespace room_stage
