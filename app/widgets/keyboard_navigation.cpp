#include "app/widgets/keyboard_navigation.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>
#include <algorithm>

namespace keyboard {

namespace {

struct Layer {
    QPointer<QWidget> widget;
    std::function<void()> close;
    QPointer<QWidget> focusBefore;
};

// Scroll areas scroll with the wheel and the keys of what they hold; as Tab stops of their
// own they would show nothing.
bool isTabStop(const QWidget* widget)
{
    if (!widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
        return false;
    if (qobject_cast<const QAbstractScrollArea*>(widget))
        return qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
    return !qobject_cast<const QScrollBar*>(widget);
}

bool isTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
           || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// A text box that types Tab itself rather than moving on.
bool takesTab(const QWidget* widget)
{
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
        return !edit->tabChangesFocus() && !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return !edit->tabChangesFocus() && !edit->isReadOnly();
    return false;
}

// Siblings in reading order: those side by side (overlapping vertically) left to right,
// the others top to bottom.
bool readsBefore(const QWidget* a, const QWidget* b)
{
    const QRect first = a->geometry();
    const QRect second = b->geometry();
    const bool sideBySide = first.top() < second.bottom() && second.top() < first.bottom();
    if (sideBySide && first.left() != second.left())
        return first.left() < second.left();
    if (first.top() != second.top())
        return first.top() < second.top();
    return first.left() < second.left();
}

class Navigation : public QObject {
public:
    QList<Layer> layers;  // in the order they were opened; the last visible one is on top
    bool keysLast = false;

    void add(QWidget* widget, std::function<void()> close)
    {
        prune();
        for (Layer& layer : layers) {
            if (layer.widget == widget) {
                layer.close = std::move(close);
                return;
            }
        }
        layers.append({widget, std::move(close), {}});
        if (widget->isVisible())
            opened(widget);
    }

    QWidget* top(const QWidget* window) const
    {
        for (auto layer = layers.crbegin(); layer != layers.crend(); ++layer) {
            if (layer->widget && layer->widget->isVisible() && layer->widget->window() == window)
                return layer->widget;
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && isLayer(widget))
                opened(widget);
            break;
        case QEvent::Hide:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && isLayer(widget))
                closed(widget);
            break;
        case QEvent::KeyPress:
            // Moving the focus by key is using the keyboard; typing into a field is not.
            if (const int key = static_cast<QKeyEvent*>(event)->key(); key == Qt::Key_Tab || key == Qt::Key_Backtab)
                keysLast = true;
            if (auto* widget = qobject_cast<QWidget*>(watched))
                return keyPressed(widget, static_cast<QKeyEvent*>(event));
            break;
        case QEvent::MouseButtonPress:
            keysLast = false;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool isLayer(const QWidget* widget) const
    {
        return std::any_of(layers.cbegin(), layers.cend(), [widget](const Layer& layer) { return layer.widget == widget; });
    }

    void prune()
    {
        layers.removeIf([](const Layer& layer) { return layer.widget.isNull(); });
    }

    void opened(QWidget* widget)
    {
        // Moved to the top: a layer shown again is the newest.
        auto found = std::find_if(layers.begin(), layers.end(), [widget](const Layer& layer) { return layer.widget == widget; });
        Layer layer = *found;
        layers.erase(found);
        QWidget* focus = widget->window()->focusWidget();
        layer.focusBefore = focus && !widget->isAncestorOf(focus) ? focus : nullptr;
        layers.append(layer);
        if (!focusFirstField(widget))
            widget->setFocus(Qt::OtherFocusReason);  // so Esc reaches it
    }

    void closed(QWidget* widget)
    {
        for (const Layer& layer : std::as_const(layers)) {
            if (layer.widget != widget)
                continue;
            QWidget* focus = widget->window()->focusWidget();
            const bool focusWasInside = !focus || widget->isAncestorOf(focus) || focus == widget;
            if (!focusWasInside || !layer.focusBefore)
                return;
            if (layer.focusBefore->isVisible())
                layer.focusBefore->setFocus(Qt::OtherFocusReason);
            else  // the control was rebuilt while the layer was open: its successor
                refocus(widget->window(), layer.focusBefore->objectName());
            return;
        }
    }

    // Key presses reach the application's filter once for every widget they pass on the way
    // up; only the first, at the widget that has the focus (or the window), is looked at.
    bool keyPressed(QWidget* receiver, QKeyEvent* key)
    {
        QWidget* window = receiver->window();
        if (receiver != window->focusWidget() && receiver != window)
            return false;
        if (window->windowType() == Qt::Popup)  // menus and lists keep their own keys
            return false;
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (modifiers != Qt::NoModifier)
            return false;
        QWidget* layer = top(window);
        if (key->key() == Qt::Key_Escape && layer) {
            close(layer);
            return true;
        }
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !takesTab(receiver)) {
            const bool back = key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
            moveFocus(layer ? layer : window, back);
            return true;
        }
        return false;
    }

    void close(QWidget* layer)
    {
        for (const Layer& entry : std::as_const(layers)) {
            if (entry.widget == layer && entry.close) {
                const auto close = entry.close;
                close();
                return;
            }
        }
    }

    static void moveFocus(QWidget* scope, bool back)
    {
        const QList<QWidget*> chain = focusChain(scope);
        if (chain.isEmpty())
            return;
        const qsizetype at = chain.indexOf(scope->window()->focusWidget());
        qsizetype next = 0;
        if (at < 0)
            next = back ? chain.size() - 1 : 0;
        else
            next = (at + (back ? chain.size() - 1 : 1)) % chain.size();
        chain[next]->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    }
};

Navigation* navigation()
{
    static QPointer<Navigation> instance;
    if (!instance) {
        instance = new Navigation;
        instance->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(instance);
    }
    return instance;
}

void collect(QWidget* parent, QList<QWidget*>& chain, const QWidget* scope)
{
    QList<QWidget*> children;
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && child->isVisibleTo(scope) && !child->isHidden())
            children.append(child);
    }
    std::stable_sort(children.begin(), children.end(), readsBefore);
    for (QWidget* child : std::as_const(children)) {
        if (isTabStop(child))
            chain.append(child);
        collect(child, chain, scope);
    }
}

}  // namespace

void install() { navigation(); }

bool keyboardInUse() { return navigation()->keysLast; }

void addLayer(QWidget* layer, std::function<void()> close) { navigation()->add(layer, std::move(close)); }

QWidget* topLayer(const QWidget* window) { return navigation()->top(window); }

QList<QWidget*> focusChain(QWidget* scope)
{
    QList<QWidget*> chain;
    if (scope)
        collect(scope, chain, scope);
    return chain;
}

bool focusFirstField(QWidget* scope)
{
    const QList<QWidget*> chain = focusChain(scope);
    if (chain.isEmpty())
        return false;
    const auto field = std::find_if(chain.cbegin(), chain.cend(), [](const QWidget* widget) { return isTextField(widget); });
    QWidget* target = field != chain.cend() ? *field : chain.first();
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

QString focusedName(const QWidget* part)
{
    const QWidget* focus = part ? part->window()->focusWidget() : nullptr;
    return focus && part->isAncestorOf(focus) ? focus->objectName() : QString();
}

void refocus(QWidget* part, const QString& name)
{
    if (!part || name.isEmpty())
        return;
    for (QWidget* candidate : part->findChildren<QWidget*>(name)) {
        if (candidate->isVisible() && (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

}  // namespace keyboard
