/*
 * Builds the input area below a conversation and keeps it in step with its owner. Key presses,
 * taps and edits leave as signals, and nothing is sent from here. The owner answers through
 * MessageComposer::show(), which rebuilds the chips when their names differ and switches the
 * buttons. The text field looks after its own length, height and placeholder whenever its text or
 * width changes. The chips lie in a wrapping row whose height depends on its width.
 */
#include "app/screens/shell/message_composer.h"

#include "app/screens/shell/conversation_views.h"
#include "app/theme/icons.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/icon_hover_button.h"
#include "app/widgets/progress_spinner.h"
#include "platform/i18n/translator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace conversation {

namespace {

constexpr char32_t attachIcon = 0xE12D;
constexpr char32_t sendIcon = 0xE049;
constexpr int fieldMaxLines = 6;
// Used both as the document's margin and in wantedHeight(); the two must agree for the lines to
// fit.
constexpr int fieldPaddingY = 8;
constexpr int chipGap = 6;

// Children laid out left to right, wrapping onto further lines.
class WrapRow : public QWidget {
public:
    using QWidget::QWidget;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    // Before the first layout the width can be near zero, which would put each chip on a line of
    // its own; assuming at least 200 keeps the first hint from being far too tall.
    QSize sizeHint() const override { return {width(), heightForWidth(std::max(width(), 200))}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

    void changed()
    {
        updateGeometry();
        place(width(), true);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    QList<QWidget*> items() const
    {
        QList<QWidget*> found;
        for (QObject* child : children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            // isHidden() reads the chip's own flag, so chips count even while the window is not on
            // screen.
            if (widget && !widget->isHidden())
                found.append(widget);
        }
        return found;
    }

    // Measures (apply false) or also places the chips in the same walk, so both agree on the
    // height. With width 200 and chips 90, 90 and 50 wide and 28 high, the first two stand at x 0
    // and 96. The third would end at 242, so it starts a line at y 34, and the result is 62.
    int place(int width, bool apply) const
    {
        int x = 0;
        int y = 0;
        int lineHeight = 0;
        for (QWidget* item : items()) {
            const QSize size(std::min(item->sizeHint().width(), std::max(0, width)), item->sizeHint().height());
            // A line's first chip is never moved on, so one that fills the whole row leaves no
            // empty line above it.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += lineHeight + chipGap;
                lineHeight = 0;
            }
            if (apply)
                item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + chipGap;
            lineHeight = std::max(lineHeight, size.height());
        }
        return lineHeight == 0 ? 0 : y + lineHeight;
    }
};

// The first `units` code units, without a trailing half of a surrogate pair.
int unitsToKeep(const QString& text, qsizetype units)
{
    if (text.size() <= units)
        return int(text.size());
    // Reached with text longer than `units`, which must be at least 1 here. For a limit of 2000, a
    // high surrogate at index 1999 gives 1999.
    return int(text.at(units - 1).isHighSurrogate() ? units - 1 : units);
}

}  // namespace

ComposerField::ComposerField(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("composerField"));
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    T::ui(14).applyTo(this);
    document()->setDocumentMargin(fieldPaddingY);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { keepWithinLimit(position, added); });
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        setFixedHeight(wantedHeight());
    });
    setFixedHeight(wantedHeight());
}

// Runs inside the document's change signal, so its own removals call it again; they add nothing
// and return at the first test. Example: 30 units pasted at position 100 of a 1990-unit text give
// 2020, an excess of 20. The insertion ends at 130, so units 110 to 129 go and the first 10 pasted
// ones stay.
void ComposerField::keepWithinLimit(int position, int added)
{
    const QString text = toPlainText();
    if (text.size() <= maxUnits || added <= 0)
        return;
    // Take back the end of what was just put in, so the text before and after it stays.
    const qsizetype excess = text.size() - maxUnits;
    const int insertedEnd = position + added;
    int cutFrom = int(std::max<qsizetype>(position, insertedEnd - excess));
    // Never keep the first half of a surrogate pair whose second half goes.
    if (cutFrom > 0 && text.at(cutFrom - 1).isHighSurrogate())
        --cutFrom;
    QTextCursor cursor(document());
    cursor.setPosition(cutFrom);
    cursor.setPosition(insertedEnd, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // A text that was over the limit before this change (set from outside) is cut at its end.
    const QString after = toPlainText();
    if (after.size() > maxUnits) {
        QTextCursor end(document());
        end.setPosition(unitsToKeep(after, maxUnits));
        end.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        end.removeSelectedText();
    }
}

int ComposerField::wantedHeight() const
{
    // The plain-text layout measures its document in lines, wrapped lines included.
    const int lines = std::clamp(int(std::ceil(document()->size().height())), 1, fieldMaxLines);
    // With a line spacing of 17, three lines give 3 * 17 + 18 = 69, and six or more give 120.
    return lines * fontMetrics().lineSpacing() + 2 * fieldPaddingY + 2;
}

void ComposerField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the text differently, so the height is worked out again. This can cause
    // another resize event and settles once the height comes out the same.
    setFixedHeight(wantedHeight());
    showHint();
}

void ComposerField::setHint(const QString& text)
{
    hint = text;
    showHint();
}

void ComposerField::showHint()
{
    // The document's margin stands on both sides of the text inside the view.
    const int room = viewport()->width() - 2 * int(std::ceil(document()->documentMargin()));
    // The full text stays in `hint`, so a field that grows wider can show more of it again. Before
    // layout the room can be negative, hence the zero.
    setPlaceholderText(fontMetrics().elidedText(hint, Qt::ElideRight, std::max(0, room)));
}

QSize ComposerField::sizeHint() const { return {240, wantedHeight()}; }

QSize ComposerField::minimumSizeHint() const { return {60, wantedHeight()}; }

void ComposerField::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Auto-repeat is left out so that a held key does not ask for a run of sends. The text stays
    // in the field; the receiver of the signal takes it out.
    if (enter && !event->isAutoRepeat() && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        emit sendRequested();
        return;
    }
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        // Shift would otherwise make a soft line break, which the plain text reads as a blank.
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

SendButton::SendButton(std::function<void()> onTap, QWidget* parent) : HoverButton(nullptr, parent), tapAction(std::move(onTap))
{
    setObjectName(QStringLiteral("sendButton"));
    auto* face = new QWidget;
    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    word = new QLabel(i18n::tr(QStringLiteral("shell.send")));
    word->setTextFormat(Qt::PlainText);
    T::ui(13.5, 600, palette::white).applyTo(word);
    spinner = new ProgressSpinner(palette::white, 16, 2);
    spinner->hide();
    row->addWidget(word);
    row->addWidget(spinner);
    row->addWidget(new IconGlyph(sendIcon, 16, palette::white));
    setChild(face);
    setRadius(10);
    setFixedHeight(40);
    setState(false, false);
}

// The flags are independent: `sending` swaps the word for the spinner, while `enabled` decides
// colour, hover and tap. tapAction keeps the callback, since the button's own is emptied while it
// is disabled.
void SendButton::setState(bool enabled, bool sending)
{
    word->setVisible(!sending);
    spinner->setVisible(sending);
    setColor(enabled ? palette::brand : palette::outline);
    setHoverColor(enabled ? std::optional<QColor>(palette::brand.darker(112)) : std::nullopt);
    setOnTap(enabled ? tapAction : std::function<void()>());
    setEnabled(enabled);
}

void SendButton::retranslate() { word->setText(i18n::tr(QStringLiteral("shell.send"))); }

// Reads the spinner's own flag, so the answer holds before the window is shown.
bool SendButton::showsSpinner() const { return !spinner->isHidden(); }

MessageComposer::MessageComposer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("composer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 14);
    column->setSpacing(8);
    chipRow = new WrapRow;
    chipRow->hide();
    column->addWidget(chipRow);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    attach = new IconHoverButton(attachIcon, [this] { emit attachRequested(); }, 40, 19, palette::lightFill,
                                 i18n::tr(QStringLiteral("messages.attachTooltip")));
    attach->setObjectName(QStringLiteral("attachButton"));
    row->addWidget(attach, 0, Qt::AlignBottom);

    auto* fieldBox = new QWidget;
    fieldBox->setObjectName(QStringLiteral("composerFieldBox"));
    fieldBox->setAttribute(Qt::WA_StyledBackground);
    fieldBox->setStyleSheet(QStringLiteral("#composerFieldBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                .arg(palette::white.name(), palette::outline.name()));
    auto* fieldLayout = new QHBoxLayout(fieldBox);
    fieldLayout->setContentsMargins(6, 1, 6, 1);
    _field = new ComposerField;
    // The box draws the border and the fill; the field only its text.
    _field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    _field->viewport()->setAutoFillBackground(false);
    fieldLayout->addWidget(_field);
    row->addWidget(fieldBox, 1, Qt::AlignBottom);

    send = new SendButton([this] { emit sendRequested(); });
    row->addWidget(send, 0, Qt::AlignBottom);
    column->addLayout(row);

    // setTabOrder() needs widgets of the same window, which these are once the row has joined the
    // column.
    setTabOrder(attach, _field);
    setTabOrder(_field, send);
    connect(_field, &ComposerField::sendRequested, this, &MessageComposer::sendRequested);
    connect(_field, &QPlainTextEdit::textChanged, this, &MessageComposer::textEdited);
}

void MessageComposer::retranslate()
{
    send->retranslate();
    attach->setTooltipText(i18n::tr(QStringLiteral("messages.attachTooltip")));
    // The chips' remove tooltips are made anew.
    const QList<PendingChip*> old = chips();
    // A blanked name no longer matches in show(), so the next call there builds the chips anew in
    // the current language; until then the old ones stay.
    for (PendingChip* chip : old)
        chip->setProperty("fileName", QVariant());
}

QList<PendingChip*> MessageComposer::chips() const
{
    return chipRow->findChildren<PendingChip*>(Qt::FindDirectChildrenOnly);
}

// Hides QWidget::show(), so the composer itself is made visible through setVisible() or the base
// class. The page calls this on every edit of the text, so chips are kept while the names and
// their order are unchanged.
void MessageComposer::show(const QList<ChipFile>& files, bool sending, bool canSend)
{
    const QList<PendingChip*> old = chips();
    bool same = old.size() == files.size();
    for (qsizetype i = 0; same && i < files.size(); ++i)
        same = old.at(i)->property("fileName").toString() == files.at(i).name;
    if (!same) {
        for (PendingChip* chip : old) {
            // A tap on a chip's remove button can lead here while that chip still handles it, so
            // deletion waits for the event loop. Clearing the parent takes the chip out of chips()
            // at once, which the loop after the rebuild relies on.
            chip->hide();
            chip->deleteLater();
            chip->setParent(nullptr);
        }
        for (qsizetype i = 0; i < files.size(); ++i) {
            // The captured index stays right because a change in the number of files rebuilds
            // every chip.
            auto* chip = new PendingChip(files.at(i).name, files.at(i).size,
                                         [this, i] { emit removeRequested(int(i)); }, chipRow);
            chip->setProperty("fileName", files.at(i).name);
            chip->show();
        }
    }
    for (PendingChip* chip : chips())
        chip->removeButton()->setEnabled(!sending);
    chipRow->setVisible(!files.isEmpty());
    static_cast<WrapRow*>(chipRow)->changed();
    attach->setEnabled(!sending);
    send->setState(canSend, sending);
}

}  // namespace conversation
