/*
 * Runs the dialogs around choosing a screen or window to share, as coroutines that pause while the
 * sources are listed or a dialog is open. pickScreenShareSource lists and filters the sources,
 * then shows SourcePickerDialog. A tapped tile finishes the modal dialog with its index, and that
 * number is looked up in the same filtered list once the coroutine resumes. The other dialogs are
 * message cards whose buttons carry the answer numbers.
 */
#include "app/screens/home/screen_share_picker_dialogs.h"

#include "app/room/screen_share_picker.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/icon_hover_button.h"
#include "app/widgets/modal_dialog.h"
#include "app/widgets/press_scale.h"
#include "app/widgets/s_button.h"
#include "platform/i18n/translator.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace screen_share_picker {

namespace {

constexpr char32_t closeGlyph = 0xE1B2;
constexpr char32_t screenGlyph = 0xE11D;
constexpr char32_t windowGlyph = 0xE426;
constexpr QSize maxDialog(720, 560);
constexpr QSize pictureSize(200, 112);
constexpr int columns = 3;
const QColor pictureFill = palette::lightFill;

// The numbers the two buttons of the confirmation card answer with; only shareAnyway is ever
// tested for.
enum Result { shareAnyway = 1, pickAnother = 0 };

// The thumbnail fitted whole into a rounded box, or the source type's icon in its place.
class SourcePicture : public QWidget {
public:
    // Keeps a reference, not a copy, so the source passed in must live as long as this widget is
    // painted.
    SourcePicture(const rtc::DesktopCapturerSource& source, QWidget* parent) : QWidget(parent), source(source)
    {
        setFixedSize(pictureSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 10, 10);
        painter.setClipPath(box);
        painter.fillRect(rect(), pictureFill);
        // Without a thumbnail there is no size to fit, so the icon is drawn and the rest is
        // skipped.
        if (source.thumbnail.isNull()) {
            const char32_t glyph = isWholeScreenSource(source) ? screenGlyph : windowGlyph;
            icons::drawIcon(painter, rect(), glyph, 34, palette::mutedText);
            return;
        }
        // Scales to the largest size that fits without cropping, then centres it. A square 400 by
        // 400 thumbnail becomes 112 by 112 with 44 pixels of fill on the left and right.
        const QSize fitted = source.thumbnail.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, source.thumbnail);
    }

private:
    const rtc::DesktopCapturerSource& source;
};

// One line that ends in an ellipsis when it does not fit its fixed width.
QLabel* elidedName(const QString& text, int width, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // The font has to be set before the text is measured below, or the ellipsis would be placed
    // for another font. The tooltip keeps the full name.
    T::ui(13, 500, palette::ink).applyTo(label);
    label->setFixedWidth(width);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
    label->setToolTip(text);
    return label;
}

}  // namespace

SourceTile::SourceTile(rtc::DesktopCapturerSource source, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _source(std::move(source))
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Passes the member and not the constructor's argument: the argument has been moved from and
    // is gone when the constructor returns, while the picture keeps a reference.
    column->addWidget(new SourcePicture(_source, content));
    column->addWidget(elidedName(shownName(), pictureSize.width(), content));
    press = new PressScale(content, this);
    press->setOnTap(std::move(onTap));
    press->setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(press);
}

QString SourceTile::shownName() const
{
    return _source.name.isEmpty() ? i18n::tr("room.untitledSource") : _source.name;
}

// Sends a left press and release at the same point straight to the PressScale, so the tap takes
// the same path as mouse events. Both are delivered before this returns. The local press hides the
// member, hence this->press.
void SourceTile::tap()
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(this->press, &press);
    QCoreApplication::sendEvent(this->press, &release);
}

SourcePickerDialog::SourcePickerDialog(QList<rtc::DesktopCapturerSource> sources, QWidget* parent)
    : QWidget(parent), _sources(std::move(sources))
{
    setObjectName(QStringLiteral("sourcePicker"));
    // A plain QWidget subclass paints its style sheet background only with this attribute. The
    // object name in the selector keeps the white rounded box off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#sourcePicker { background: white; border-radius: 16px; }"));
    setMaximumSize(maxDialog);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 18, 18);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(i18n::tr("room.pickSource"), this);
    title->setTextFormat(Qt::PlainText);
    T::ui(18, 600, palette::ink).applyTo(title);
    header->addWidget(title, 1);
    // The close icon and the cancel button end with the same result, so the caller cannot tell
    // them apart.
    auto* close = new IconHoverButton(closeGlyph, [this] { finish(ModalDialog::dismissed); }, 32, 18, palette::lightFill,
                                      QString(), this);
    close->setObjectName(QStringLiteral("close"));
    header->addWidget(close);
    column->addLayout(header);

    // The groups hold indexes into _sources rather than copies, so a tile can report its place in
    // the full list. For window, screen, window, screens holds 1 and windows holds 0 and 2. The
    // constructor's argument was moved from, so only _sources may be read here.
    QList<int> screens;
    QList<int> windows;
    for (int index = 0; index < _sources.size(); ++index)
        (isWholeScreenSource(_sources[index]) ? screens : windows).append(index);
    auto* body = new QWidget;
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(0, 0, 6, 0);
    sections->setSpacing(10);
    // An empty group leaves out its heading as well as its grid.
    if (!screens.isEmpty()) {
        sections->addWidget(_sectionLabel("room.pickScreens"));
        sections->addWidget(_grid(screens));
    }
    if (!windows.isEmpty()) {
        sections->addWidget(_sectionLabel("room.pickWindows"));
        sections->addWidget(_grid(windows));
    }
    // Takes up the spare height, so a short list stays at the top instead of being spread out.
    sections->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"));
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* cancel = new SButton(i18n::tr("common.cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setVariant(QStringLiteral("outline"));
    cancel->setOnTap([this] { finish(ModalDialog::dismissed); });
    footer->addWidget(cancel);
    column->addLayout(footer);
}

QSize SourcePickerDialog::sizeHint() const
{
    // Asks for the full allowed size whatever the number of sources; longer lists scroll.
    return maxDialog;
}

QWidget* SourcePickerDialog::_sectionLabel(const QString& key)
{
    auto* label = new QLabel(i18n::tr(key));
    label->setTextFormat(Qt::PlainText);
    T::ui(13, 600, palette::mutedText).applyTo(label);
    return label;
}

QWidget* SourcePickerDialog::_grid(const QList<int>& indexes)
{
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(14);
    layout->setVerticalSpacing(14);
    for (int at = 0; at < indexes.size(); ++at) {
        // at is the place within this group and sets the cell; index is the place in _sources and
        // is what the tap reports. The fifth tile, at = 4, lands in row 1, column 1.
        const int index = indexes[at];
        auto* tile = new SourceTile(_sources[index], [this, index] { finish(index); }, grid);
        layout->addWidget(tile, at / columns, at % columns, Qt::AlignLeft | Qt::AlignTop);
    }
    // The empty column after the last one takes all spare width, so the tiles stay together on the
    // left.
    layout->setColumnStretch(columns, 1);
    return grid;
}

QList<SourceTile*> SourcePickerDialog::screenTiles() const
{
    QList<SourceTile*> tiles;
    // The tiles are not kept in a list; the search goes through all levels of child widgets,
    // because they sit inside the scroll area's grids.
    for (SourceTile* tile : findChildren<SourceTile*>()) {
        if (isWholeScreenSource(tile->source()))
            tiles << tile;
    }
    return tiles;
}

QList<SourceTile*> SourcePickerDialog::windowTiles() const
{
    QList<SourceTile*> tiles;
    for (SourceTile* tile : findChildren<SourceTile*>()) {
        if (!isWholeScreenSource(tile->source()))
            tiles << tile;
    }
    return tiles;
}

// Does nothing when the card is not inside a ModalDialog.
void SourcePickerDialog::finish(int result)
{
    if (ModalDialog* dialog = ModalDialog::of(this))
        dialog->finish(result);
}

QCoro::Task<std::optional<rtc::DesktopCapturerSource>> pickScreenShareSource(QWidget* context)
{
    // The widget may be deleted while the listing is awaited. QPointer then turns null, where a
    // plain pointer would dangle.
    const QPointer<QWidget> screen(context);
    QList<rtc::DesktopCapturerSource> listed;
    bool refused = false;
    try {
        listed = co_await listSources();
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the failure is only noted here and
        // the help dialog is shown after it. Any exception from the listing is treated as a
        // refusal.
        refused = true;
    }
    if (refused) {
        if (screen)
            co_await showScreenRecordingHelp(screen);
        co_return std::nullopt;
    }
    // Checked again on the path where the listing succeeded, before a dialog is opened over the
    // widget.
    if (!screen)
        co_return std::nullopt;
    // From here on only the filtered list counts: the picker gets a copy of it and the chosen
    // index is looked up in it. Using listed for either would shift the indexes.
    const QList<rtc::DesktopCapturerSource> sources = _withoutOwnWindows(listed);
    if (sources.isEmpty()) {
        co_await _noSourcesDialog(screen);
        co_return std::nullopt;
    }
    const int chosen = co_await showModalDialog(screen, new SourcePickerDialog(sources));
    // Index 0 is a real choice, so a missing one is recognised by range and not by testing for
    // zero.
    if (chosen < 0 || chosen >= sources.size())
        co_return std::nullopt;
    co_return sources[chosen];
}

QCoro::Task<bool> confirmScreenMayShowMivora(QWidget* context)
{
    QWidget* card = messageCard(i18n::tr("room.selfVisibleTitle"), i18n::tr("room.selfVisibleBody"),
                                {{i18n::tr("room.pickAnotherSource"), QStringLiteral("ghost"), pickAnother},
                                 {i18n::tr("room.shareAnyway"), QStringLiteral("primary"), shareAnyway}});
    const int answer = co_await showModalDialog(context, card);
    // Every answer other than shareAnyway counts as no, so closing the card without a button needs
    // no case of its own as long as its result differs from 1.
    co_return answer == shareAnyway;
}

QCoro::Task<void> showScreenRecordingHelp(QWidget* context)
{
    // Opening the system's settings is left to the user: both actions only close.
    QWidget* card = messageCard(i18n::tr("room.tccTitle"), i18n::tr("room.tccBody"),
                                {{i18n::tr("common.cancel"), QStringLiteral("ghost"), 0},
                                 {i18n::tr("room.openScreenSettings"), QStringLiteral("primary"), 1}});
    // The answer is dropped, so callers learn only that the dialog has closed.
    co_await showModalDialog(context, card);
}

// Has a single button and no result; pickScreenShareSource waits for it to close before it returns
// no source.
QCoro::Task<void> _noSourcesDialog(QWidget* context)
{
    QWidget* card = messageCard(i18n::tr("room.noSourcesTitle"), i18n::tr("room.noSourcesBody"),
                                {{i18n::tr("common.ok"), QStringLiteral("primary"), 0}});
    co_await showModalDialog(context, card);
}

}  // namespace screen_share_picker
