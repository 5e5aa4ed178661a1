#include "app/screens/auth/snack_bar.h"

#include "app/theme/palette.h"
#include "app/theme/text_style.h"

#include <QTimer>

namespace {

const char* const snackName = "snackBar";
constexpr int bottomGap = 24;
constexpr int maxWidth = 520;

}  // namespace

SnackBar* SnackBar::current(QWidget* inWindow)
{
    return inWindow->window()->findChild<SnackBar*>(QLatin1String(snackName), Qt::FindDirectChildrenOnly);
}

SnackBar* SnackBar::show(QWidget* inWindow, const QString& text)
{
    QWidget* window = inWindow->window();
    if (SnackBar* previous = current(window)) {
        previous->setObjectName(QString());
        previous->hide();
        previous->deleteLater();
    }
    auto* bar = new SnackBar(window, text);
    bar->QLabel::show();
    bar->raise();
    return bar;
}

SnackBar::SnackBar(QWidget* window, const QString& text) : QLabel(window)
{
    setObjectName(QLatin1String(snackName));
    setTextFormat(Qt::PlainText);  // the message may be the server's
    setWordWrap(true);
    setText(text);
    T::sans(14, 500, palette::white).applyTo(this);
    setStyleSheet(QStringLiteral("QLabel { background: #15171A; border-radius: 10px; padding: 12px 16px; }"));
    const int width = qMin(maxWidth, window->width() - 2 * bottomGap);
    setFixedWidth(qMax(120, width));
    adjustSize();
    move((window->width() - this->width()) / 2, window->height() - height() - bottomGap);
    QTimer::singleShot(shownMs, this, [this] {
        hide();
        deleteLater();
    });
}
