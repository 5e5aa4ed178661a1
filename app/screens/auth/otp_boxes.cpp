#include "app/screens/auth/otp_boxes.h"

#include "app/common/dropped_failures.h"
#include "app/theme/curves.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <exception>

namespace {

constexpr int lookMs = 120;
constexpr int boxGap = 12;

QColor mix(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

// Runs a sheet's callback from inside a text signal: nothing may escape into Qt.
template <typename Action>
void guarded(const char* what, Action&& action)
{
    try {
        action();
    } catch (...) {
        dropped::logFailure(what);
    }
}

}  // namespace

qsizetype codePointCount(const QString& text) { return text.toUcs4().size(); }

OtpBox::OtpBox(QWidget* parent) : QLineEdit(parent), fill(palette::white), border(palette::ink)
{
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setInputMethodHints(Qt::ImhDigitsOnly);
    setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0; }"));
    T::sans(24, 600).applyTo(this);
    setFixedSize(sizeHint());
    look.setDuration(lookMs);
    look.setEasingCurve(curves::easeOut());
    look.setStartValue(0.0);
    look.setEndValue(1.0);
    connect(&look, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        fill = mix(fromFill, toFill, t);
        border = mix(fromBorder, toBorder, t);
        update();
    });
    toFill = fill;
    toBorder = border;
}

void OtpBox::refreshLook()
{
    QColor wantedFill = palette::white;
    QColor wantedBorder = palette::ink;
    if (!text().isEmpty()) {
        wantedFill = palette::brandTint;
        wantedBorder = palette::brand;
    } else if (hasFocus()) {
        wantedBorder = palette::brand;
    }
    if (wantedFill == toFill && wantedBorder == toBorder)
        return;
    fromFill = fill;
    fromBorder = border;
    toFill = wantedFill;
    toBorder = wantedBorder;
    look.stop();
    if (isVisible()) {
        look.start();
    } else {
        fill = toFill;
        border = toBorder;
    }
}

void OtpBox::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(border, 1.5));
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    }
    QLineEdit::paintEvent(event);
}

void OtpBox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    selectAll();  // typing into a filled box replaces its character
    refreshLook();
}

void OtpBox::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    refreshLook();
}

OtpBoxes::OtpBoxes(std::function<void(const QString&)> changed, std::function<void()> completed, QWidget* parent)
    : QWidget(parent), onChanged(std::move(changed)), onCompleted(std::move(completed))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(boxGap);
    row->addStretch();
    for (int i = 0; i < boxCount; ++i) {
        auto* box = new OtpBox(this);
        connect(box, &QLineEdit::textEdited, this, [this, i](const QString& text) { edited(i, text); });
        boxes << box;
        row->addWidget(box);
    }
    row->addStretch();
}

QString OtpBoxes::code() const
{
    QString joined;
    for (const OtpBox* box : boxes)
        joined += box->text();
    return joined;
}

bool OtpBoxes::isComplete() const
{
    return std::all_of(boxes.begin(), boxes.end(), [](const OtpBox* box) { return !box->text().isEmpty(); });
}

QLineEdit* OtpBoxes::box(int index) const { return boxes.value(index); }

void OtpBoxes::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (focusedOnce)
        return;
    focusedOnce = true;
    // After the first frame, and only while these boxes still exist.
    QTimer::singleShot(0, this, [this] { boxes.first()->setFocus(Qt::OtherFocusReason); });
}

void OtpBoxes::edited(int index, const QString& text)
{
    // One code point per box, whatever it is. A character typed beside the one already there
    // replaces it; a longer text (a paste) keeps its first code point and stays in this box.
    QList<uint> points = text.toUcs4();
    const QList<uint> before = boxes[index]->held.toUcs4();
    if (points.size() == 2 && before.size() == 1) {
        if (points.first() == before.first())
            points.removeFirst();
        else if (points.last() == before.first())
            points.removeLast();
    }
    const QString kept = points.isEmpty() ? QString() : QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 1);
    boxes[index]->setText(kept);
    for (OtpBox* box : boxes) {
        box->held = box->text();
        box->refreshLook();
    }

    if (!kept.isEmpty() && index < boxCount - 1)
        boxes[index + 1]->setFocus(Qt::OtherFocusReason);
    else if (kept.isEmpty() && index > 0)
        boxes[index - 1]->setFocus(Qt::OtherFocusReason);

    const QString joined = code();
    QPointer<OtpBoxes> alive(this);
    if (onChanged)
        guarded("The code boxes' change action", [&] { onChanged(joined); });
    if (!alive || !isComplete())
        return;
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    for (OtpBox* box : boxes)
        box->refreshLook();
    if (onCompleted)
        guarded("The code boxes' completion action", [&] { onCompleted(); });
}
