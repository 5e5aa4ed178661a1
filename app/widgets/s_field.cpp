#include "app/widgets/s_field.h"

#include "app/theme/curves.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <exception>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {

QScrollArea* scrollingAncestor(QWidget* widget)
{
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent))
            return area;
    }
    return nullptr;
}

// Scrolls so that `target` sits at the given fraction of the free height from the top of the
// visible area.
void scrollIntoView(QWidget* target)
{
    QScrollArea* area = scrollingAncestor(target);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(target))
        return;
    QScrollBar* bar = area->verticalScrollBar();
    const int top = target->mapTo(area->widget(), QPoint(0, 0)).y();
    const int freeHeight = area->viewport()->height() - target->height();
    const int wanted = qBound(bar->minimum(), qRound(top - freeHeight * SField::scrollAlignment), bar->maximum());
    if (wanted == bar->value())
        return;
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(SField::scrollDurationMs);
    animation->setEasingCurve(curves::easeInOut());
    animation->setEndValue(wanted);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

// The editor inside the box. It watches its own focus: a moment after gaining it, if it still
// has it, the whole field is brought into view.
class SFieldInput : public QLineEdit {
public:
    SFieldInput(SField* field) : QLineEdit(field), field(field)
    {
        reveal.setSingleShot(true);
        reveal.setInterval(SField::scrollDelayMs);
        QObject::connect(&reveal, &QTimer::timeout, this, [this] {
            if (hasFocus())
                scrollIntoView(this->field);
        });
    }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QLineEdit::focusInEvent(event);
        reveal.start();
    }

private:
    SField* field;
    QTimer reveal;  // stops with the editor, so a field that went away never scrolls
};

SField::SField(QWidget* parent)
    : QWidget(parent), editor(new SFieldInput(this))
{
    const TextStyle style = T::sans(15);
    style.applyTo(editor);
    QPalette colours = editor->palette();
    colours.setColor(QPalette::PlaceholderText, palette::hint);
    editor->setPalette(colours);
    editor->setFrame(false);
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor->setStyleSheet(QStringLiteral(
        "QLineEdit { border: none; background: transparent; padding: 0; lineedit-password-character: 8226; }"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->addWidget(editor);
    setFixedHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(editor);

    connect(editor, &QLineEdit::textChanged, this, &SField::textChanged);
    connect(editor, &QLineEdit::returnPressed, this, [this] {
        if (!onSubmitted)
            return;
        const auto submit = onSubmitted;  // the action may close the screen holding this field
        try {
            submit(editor->text());
        } catch (const std::exception& error) {
            qWarning("A submit action failed: %s", error.what());
        } catch (...) {
            qWarning("A submit action failed.");
        }
    });
}

void SField::setHint(const QString& hint) { editor->setPlaceholderText(hint); }

void SField::setObscure(bool obscure) { editor->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal); }

void SField::setKeyboardType(Qt::InputMethodHints hints) { editor->setInputMethodHints(hints); }

void SField::setOnSubmitted(std::function<void(const QString&)> action) { onSubmitted = std::move(action); }

QString SField::text() const { return editor->text(); }

void SField::setText(const QString& text) { editor->setText(text); }

void SField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette::ink, 1));
    painter.setBrush(palette::white);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}
