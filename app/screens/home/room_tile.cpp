/*
 * Draws one participant's tile as a stack: the dark box, then the video or the initials, then the
 * badge and the overlay with hand, microphone and name. setTile is the way in for data; it stores
 * the tile, updates the children, lays them out through place and repaints the overlay. Resizing
 * runs place again. The overlay keeps no copy and reads the owner's stored tile whenever it
 * paints, so the tile must be stored before a repaint is asked for.
 */
#include "app/screens/home/room_tile.h"

#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/initials_avatar.h"
#include "platform/i18n/translator.h"
#include "platform/rtc/video_view.h"

#include <QPainter>
#include <QPainterPath>

namespace room_stage {

namespace {

const QColor tileFill = QColor::fromRgb(0x1E2024);
const QColor handAmber = QColor::fromRgb(0xD9A03A);
const QColor mutedRed = QColor::fromRgb(0xFF7474);
constexpr qreal tileRadius = 12;

}  // namespace

// The curves are flattened to a polygon and rounded to whole pixels, since a region has no partly
// covered pixels.
QRegion roundedRegion(const QRect& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

TutorBadge::TutorBadge(bool large, QWidget* parent)
    : QWidget(parent), large(large)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Measuring here relies on large already being set by the initialiser list, as both the font
    // and the padding depend on it.
    setFixedSize(sizeHint());
}

QFont TutorBadge::font() const
{
    return T::ui(large ? 13 : 10, 700, palette::white).font;
}

QString TutorBadge::text() const
{
    return i18n::tr(QStringLiteral("common.tutor"));
}

// The width follows the translated word: the small badge adds 8 pixels on each side and is 18
// high, the large one adds 12 and is 26 high.
QSize TutorBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int padding = large ? 12 : 8;
    return {metrics.horizontalAdvance(text()) + 2 * padding, large ? 26 : 18};
}

void TutorBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::brand);
    const QRectF box = rect();
    // A radius of half the height makes the ends full half circles, 9 pixels for the small badge.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setFont(font());
    painter.setPen(palette::white);
    painter.drawText(box, Qt::AlignCenter, text());
}

// The hand, the muted microphone and the name, drawn over the picture.
class TileView::Decorations : public QWidget {
public:
    // The tile is both Qt parent and owner, so it deletes this widget and the raw pointer needs no
    // clean-up.
    explicit Decorations(TileView* tile) : QWidget(tile), owner(tile)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ParticipantTile& tile = owner->tile();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal margin = 8;
        if (tile.handRaised) {
            // Sits 8 pixels from the top and right edges; on a tile 192 wide the circle starts at
            // x = 158.
            const QRectF circle(width() - margin - 26, margin, 26, 26);
            painter.setPen(Qt::NoPen);
            painter.setBrush(handAmber);
            painter.drawEllipse(circle);
            icons::drawIcon(painter, circle, icons::hand, 15, palette::white);
        }
        // The name sits on a soft shade so it reads over a bright picture.
        const qreal rowHeight = 26;
        QRectF row(0, height() - rowHeight - 4, width(), rowHeight + 4);
        QLinearGradient shade(row.topLeft(), row.bottomLeft());
        shade.setColorAt(0, QColor(0, 0, 0, 0));
        shade.setColorAt(1, QColor(0, 0, 0, 110));
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), tileRadius, tileRadius);
        // Without the clip the shade would fill the square corners outside the rounded box. It is
        // lifted again before the text is drawn.
        painter.setClipPath(clip);
        painter.fillRect(row, shade);
        painter.setClipping(false);

        qreal left = margin + 2;
        const QRectF line(left, height() - rowHeight - 2, width() - left - margin, rowHeight);
        if (tile.muted) {
            icons::drawIcon(painter, QRectF(left, line.top(), 16, rowHeight), icons::micOff, 14, mutedRed);
            // Moves the name past the icon before its box is measured. On a tile 192 wide the name
            // has 174 pixels, or 154 when muted, and is elided to that width.
            left += 20;
        }
        const TextStyle style = T::ui(12, 500, palette::white);
        painter.setFont(style.font);
        painter.setPen(palette::white);
        const QRectF nameBox(left, line.top(), width() - left - margin, rowHeight);
        const QString name = QFontMetricsF(style.font).elidedText(tile.name, Qt::ElideRight, nameBox.width());
        painter.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft, name);
    }

private:
    TileView* owner;
};

// The children are created from back to front, since a later sibling is stacked above an earlier
// one.
TileView::TileView(QWidget* parent)
    : QWidget(parent)
    , videoView(new rtc::VideoView(this))
    , avatar(new InitialsAvatar(this))
    , badge(new TutorBadge(false, this))
    , decorations(new Decorations(this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    videoView->setFit(rtc::VideoView::Fit::Cover);
    videoView->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar->setBackground(QColor::fromRgb(0x2E3138));
    avatar->setForeground(palette::white);
    // Puts the children into a valid state for an empty tile: no video, no badge, and the initials
    // shown.
    setTile({});
}

void TileView::setTile(const ParticipantTile& tile)
{
    // The screen hands every tile over on each change in the room; most are as they were.
    if (std::exchange(hasTile, true) && tile == shown)
        return;
    shown = tile;
    videoView->setTrack(tile.cameraTrack);
    videoView->setMirrored(tile.mirrored);
    // Video and avatar are switched by opposite tests of the same track, so one of them is shown
    // at a time.
    videoView->setVisible(tile.cameraTrack != nullptr);
    avatar->setInitials(initials(tile.name));
    avatar->setVisible(tile.cameraTrack == nullptr);
    badge->setVisible(tile.tutor);
    place();
    decorations->update();
}

void TileView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tileFill);
    painter.drawRoundedRect(QRectF(rect()), tileRadius, tileRadius);
}

void TileView::resizeEvent(QResizeEvent*)
{
    place();
}

void TileView::place()
{
    videoView->setGeometry(rect());
    // The mask is in the video's own coordinates and has a fixed size, so it has to be rebuilt on
    // each resize.
    videoView->setMask(roundedRegion(rect(), tileRadius));
    // Two fifths of the height, kept within 28 and 96: a tile 108 high gets 43, one below 70 stays
    // at 28 and one above 240 stays at 96.
    const int diameter = std::clamp(height() * 2 / 5, 28, 96);
    avatar->setDiameter(diameter);
    avatar->setFontSize(diameter * 0.38);
    // Centred, then lifted by 6 pixels to leave more room for the name line.
    avatar->move((width() - diameter) / 2, (height() - diameter) / 2 - 6);
    badge->move(8, 8);
    decorations->setGeometry(rect());
    // Keeps the name and icons above the picture, which covers the whole tile.
    decorations->raise();
}

}  // namespace room_stage
