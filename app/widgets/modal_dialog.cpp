#include "app/widgets/modal_dialog.h"

#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/s_button.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor scrim = QColor(0, 0, 0, 140);
constexpr int margin = 24;
constexpr int messageCardWidth = 440;

// Carries the outcome to the awaiting side on a later pass of the event loop, so a dialog
// that goes with its host never resumes the awaiting code in the middle of the host's
// destruction.
class Outcome : public QObject {
    Q_OBJECT
public:
    void deliver(int result)
    {
        if (delivered)
            return;
        delivered = true;
        QTimer::singleShot(0, this, [this, result] { Q_EMIT ready(result); });
    }

signals:
    void ready(int result);

private:
    bool delivered = false;
};

}  // namespace

ModalDialog* ModalDialog::present(QWidget* host, QWidget* card)
{
    return new ModalDialog(host, card);
}

ModalDialog* ModalDialog::of(const QWidget* widget)
{
    for (QObject* at = widget ? widget->parent() : nullptr; at; at = at->parent()) {
        if (auto* dialog = qobject_cast<ModalDialog*>(at))
            return dialog;
    }
    return nullptr;
}

ModalDialog::ModalDialog(QWidget* host, QWidget* card) : QWidget(host), content(card)
{
    setObjectName(QStringLiteral("modalDialog"));
    setFocusPolicy(Qt::StrongFocus);
    card->setParent(this);
    host->installEventFilter(this);
    place();
    show();
    raise();
    setFocus();
}

void ModalDialog::finish(int result)
{
    if (!open)
        return;
    open = false;
    hide();
    Q_EMIT finished(result);
    deleteLater();
}

void ModalDialog::place()
{
    setGeometry(parentWidget()->rect());
    const QSize available = size().shrunkBy(QMargins(margin, margin, margin, margin));
    const QSize wanted = content->sizeHint().boundedTo(content->maximumSize()).expandedTo(content->minimumSizeHint());
    const QSize cardSize = wanted.boundedTo(available);
    content->setGeometry(QRect(QPoint((width() - cardSize.width()) / 2, (height() - cardSize.height()) / 2), cardSize));
}

bool ModalDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void ModalDialog::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), scrim);
}

void ModalDialog::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    finish(dismissed);
}

void ModalDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        finish(dismissed);
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<int> showModalDialog(QWidget* host, QWidget* card)
{
    auto* outcome = new Outcome;
    ModalDialog* dialog = ModalDialog::present(host, card);
    QObject::connect(dialog, &ModalDialog::finished, outcome, &Outcome::deliver);
    QObject::connect(dialog, &QObject::destroyed, outcome, [outcome] { outcome->deliver(ModalDialog::dismissed); });
    auto ready = qCoro(outcome, &Outcome::ready);
    const std::optional<int> result = co_await std::move(ready);
    outcome->deleteLater();
    co_return result.value_or(ModalDialog::dismissed);
}

QWidget* messageCard(const QString& title, const QString& body, const QList<DialogAction>& actions)
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("messageCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#messageCard { background: white; border-radius: 16px; }"));
    card->setFixedWidth(messageCardWidth);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(8);
    const int textWidth = messageCardWidth - 48;
    for (const auto& [text, style] : {std::pair{title, T::ui(18, 600, palette::ink)},
                                      std::pair{body, T::ui(14, 400, palette::secondaryText)}}) {
        auto* label = new QLabel(text, card);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        style.applyTo(label);
        label->setMinimumHeight(label->heightForWidth(textWidth));
        column->addWidget(label);
    }
    column->addSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    for (const DialogAction& action : actions) {
        auto* button = new SButton(action.label, card);
        button->setObjectName(QStringLiteral("action%1").arg(action.result));
        button->setVariant(action.variant);
        const int result = action.result;
        button->setOnTap([card, result] {
            if (ModalDialog* dialog = ModalDialog::of(card))
                dialog->finish(result);
        });
        row->addWidget(button);
    }
    column->addLayout(row);
    card->setFixedHeight(card->sizeHint().height());
    return card;
}

#include "modal_dialog.moc"
