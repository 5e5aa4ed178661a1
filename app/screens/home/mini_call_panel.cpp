#include "app/screens/home/mini_call_panel.h"

#include "app/common/dropped_failures.h"

#include "app/screens/home/room_tile.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/press_scale.h"
#include "platform/i18n/translator.h"
#include "platform/window/window_manager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr char32_t collapseGlyph = 57456;
constexpr char32_t expandGlyph = 57453;
const QColor panelFill = QColor::fromRgb(0x111316);
const QColor sharingGreen = QColor::fromRgba(0xFF4ADE80);
const QColor stopAmber = QColor::fromRgba(0xFFB07A1E);
const QColor leaveRed = QColor::fromRgba(0xFFB53A33);
const QColor iconDark = QColor::fromRgb(0x1B1D21);
constexpr int roundSize = 40;
constexpr int smallSize = 28;

room_stage::ParticipantTile stageTile(const MiniTileData& tile)
{
    room_stage::ParticipantTile shown;
    shown.name = tile.name;
    shown.cameraTrack = tile.track;
    shown.muted = tile.muted;
    shown.mirrored = tile.mirrored;
    return shown;
}

// The dragged window moves with the pointer; a window manager that cannot is left alone.
// A coroutine, so that a missing window manager fails the drag rather than the press.
QCoro::Task<void> dragWindow()
{
    co_await wm::windowManager().startDragging();
}

}  // namespace

QList<MiniTileData> miniTiles(const room_stage::RoomView& room)
{
    QList<MiniTileData> tiles;
    if (room.local)
        tiles.append({i18n::tr("room.you"), room_stage::cameraTrackOf(*room.local), !room_stage::microphoneOn(*room.local),
                      true});
    for (const room_stage::ParticipantView& remote : room.remotes) {
        const room_stage::ParticipantTile tile = room_stage::remoteTile(remote, {});
        tiles.append({tile.name, tile.cameraTrack, tile.muted, false});
    }
    return tiles;
}

MiniButtonFace::MiniButtonFace(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MiniButtonFace::set(char32_t glyph, Look look, const QString& label, qreal opacity)
{
    icon = glyph;
    style = look;
    text = label;
    alpha = opacity;
    if (look == Look::Pill)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

QSize MiniButtonFace::sizeHint() const
{
    switch (style) {
    case Look::Small:
        return {smallSize, smallSize};
    case Look::Pill:
        return {QFontMetrics(T::ui(13, 600).font).horizontalAdvance(text) + 54, roundSize};
    default:
        return {roundSize, roundSize};
    }
}

QSize MiniButtonFace::minimumSizeHint() const
{
    return style == Look::Pill ? QSize(roundSize + 4, roundSize) : sizeHint();
}

void MiniButtonFace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(alpha);
    painter.setPen(Qt::NoPen);
    const QRectF box = rect();
    switch (style) {
    case Look::Small:
        icons::drawIcon(painter, box, icon, 16, QColor(255, 255, 255, 170));
        return;
    case Look::Pill: {
        painter.setBrush(stopAmber);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        icons::drawIcon(painter, QRectF(12, 0, 20, box.height()), icon, 17, palette::white);
        painter.setFont(T::ui(13, 600).font);
        painter.setPen(palette::white);
        const QRectF label(38, 0, box.width() - 38 - 14, box.height());
        painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, int(label.width())));
        return;
    }
    case Look::Active:
        painter.setBrush(QColor(255, 255, 255, 38));
        painter.drawEllipse(box);
        icons::drawIcon(painter, box, icon, 18, palette::white);
        return;
    case Look::Inactive:
        painter.setBrush(palette::white);
        painter.drawEllipse(box);
        icons::drawIcon(painter, box, icon, 18, iconDark);
        return;
    case Look::Fixed:
        painter.setBrush(leaveRed);
        painter.drawEllipse(box);
        icons::drawIcon(painter, box, icon, 18, palette::white);
        return;
    }
}

MiniCallPanel::MiniCallPanel(Actions actions, QWidget* parent) : QWidget(parent), actions(std::move(actions))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);

    headerRow = new QWidget(this);
    auto* header = new QHBoxLayout(headerRow);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto* dot = new QWidget(headerRow);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(sharingGreen.name()));
    header->addWidget(dot);
    sharing = new QLabel(headerRow);
    sharing->setObjectName(QStringLiteral("sharingLabel"));
    sharing->setTextFormat(Qt::PlainText);
    sharing->setMinimumWidth(0);
    sharing->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    T::ui(13, 600, palette::white).applyTo(sharing);
    header->addWidget(sharing, 1);
    // The text is cut to the width the layout gives the label, known only once it has it.
    sharing->installEventFilter(this);
    column->addWidget(headerRow);

    strip = new QScrollArea(this);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    stripContent = new QWidget;
    stripRow = new QHBoxLayout(stripContent);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(8);
    stripRow->addStretch();
    strip->setWidget(stripContent);
    strip->setWidgetResizable(true);
    column->addWidget(strip, 1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    const auto add = [&](const char* name, std::function<void()> onTap, QHBoxLayout* row) {
        auto* face = new MiniButtonFace;
        auto* press = new PressScale(face, this);
        press->setObjectName(QString::fromLatin1(name));
        press->setOnTap(std::move(onTap));
        press->setCursor(Qt::PointingHandCursor);
        row->addWidget(press);
        return press;
    };
    const Actions& act = this->actions;
    add("collapse", act.onToggleCollapse, header);
    add("mic", act.onToggleMic, controls);
    add("cam", act.onToggleCam, controls);
    add("annotate", act.onAnnotate, controls);
    add("stopShare", act.onStopShare, controls);
    controls->addStretch(1);
    add("expand", act.onToggleCollapse, controls);
    add("leave", act.onLeave, controls);
    column->addLayout(controls);

    strip->viewport()->installEventFilter(this);
}

PressScale* MiniCallPanel::control(const QString& name) const
{
    return findChild<PressScale*>(name);
}

QList<QWidget*> MiniCallPanel::tileViews() const
{
    QList<QWidget*> views;
    for (int index = 0; index < stripRow->count(); ++index) {
        if (QWidget* view = stripRow->itemAt(index)->widget())
            views << view;
    }
    return views;
}

void MiniCallPanel::setState(const State& state)
{
    headerRow->setVisible(!state.collapsed);
    strip->setVisible(!state.collapsed);
    fitSharingText();
    rebuildTiles(state.tiles);

    using Look = MiniButtonFace::Look;
    const auto face = [this](const char* name, char32_t glyph, Look look, const QString& tooltip,
                             const QString& text = QString(), qreal opacity = 1.0) {
        PressScale* press = control(QString::fromLatin1(name));
        auto* shown = static_cast<MiniButtonFace*>(press->child());
        shown->set(glyph, look, text, opacity);
        press->setSizePolicy(shown->sizePolicy());
        press->setToolTip(tooltip);
        press->updateGeometry();
        return press;
    };
    // The tooltips name what a tap does, as the lobby's do.
    face("collapse", collapseGlyph, Look::Small, i18n::tr("room.miniCollapse"));
    face("mic", state.micOn ? icons::mic : icons::micOff, state.micOn ? Look::Active : Look::Inactive,
         i18n::tr(state.micOn ? "lobby.micOff" : "lobby.micOn"));
    face("cam", state.camOn ? icons::video : icons::videoOff, state.camOn ? Look::Active : Look::Inactive,
         i18n::tr(state.camOn ? "lobby.camOff" : "lobby.camOn"));
    face("annotate", icons::pencil, state.annotating ? Look::Active : Look::Inactive,
         i18n::tr(state.annotating ? "room.annotateStop" : "room.annotate"))
        ->setVisible(state.isTutor);
    PressScale* stop = face("stopShare", icons::screenShareOff, Look::Pill, QString(), i18n::tr("room.stopShare"),
                            state.shareBusy ? 0.5 : 1.0);
    stop->setOnTap(state.shareBusy ? std::function<void()>() : actions.onStopShare);
    face("expand", expandGlyph, Look::Small, i18n::tr("room.miniExpand"))->setVisible(state.collapsed);
    face("leave", icons::logOut, Look::Fixed, i18n::tr("room.leave"));
}

void MiniCallPanel::rebuildTiles(const QList<MiniTileData>& tiles)
{
    QList<QWidget*> views = tileViews();
    while (views.size() > tiles.size())
        delete views.takeLast();
    while (views.size() < tiles.size()) {
        auto* view = new room_stage::TileView(stripContent);
        stripRow->insertWidget(stripRow->count() - 1, view);
        views << view;
    }
    const int height = qMax(40, strip->viewport()->height());
    for (int index = 0; index < tiles.size(); ++index) {
        auto* view = static_cast<room_stage::TileView*>(views[index]);
        view->setTile(stageTile(tiles[index]));
        view->setFixedSize(height * 16 / 9, height);
    }
    shownTiles = tiles;
}

void MiniCallPanel::fitSharingText()
{
    const QString text = i18n::tr("room.miniSharing");
    sharing->setText(sharing->fontMetrics().elidedText(text, Qt::ElideRight, qMax(0, sharing->width())));
    sharing->setToolTip(text);
}

bool MiniCallPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Tiles take the strip's whole height, so they follow its size.
    if (watched == strip->viewport() && event->type() == QEvent::Resize)
        rebuildTiles(shownTiles);
    if (watched == sharing && event->type() == QEvent::Resize)
        fitSharingText();
    return QWidget::eventFilter(watched, event);
}

void MiniCallPanel::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), panelFill);
}

void MiniCallPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    event->accept();
    dropped::detach(dragWindow(), "Dragging the mini window");
}
