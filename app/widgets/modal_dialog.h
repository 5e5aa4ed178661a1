#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

// A modal dialog inside the window: a dimmed layer over the screen that opened it, with a
// white card in its middle. A tap on the dimmed area or Escape dismisses it; the card's own
// actions close it with their result. It goes with the screen it covers.
class ModalDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int dismissed = -1;

    // Shows `card` (taking ownership) over `host`.
    static ModalDialog* present(QWidget* host, QWidget* card);
    // The dialog holding `widget`, if any.
    static ModalDialog* of(const QWidget* widget);

    QWidget* card() const { return content; }
    // Closes the dialog with `result`; only the first call counts.
    void finish(int result);

signals:
    void finished(int result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ModalDialog(QWidget* host, QWidget* card);
    void place();

    QPointer<QWidget> content;
    bool open = true;
};

// Shows the card over `host` and completes with the result it closed with: a card action's
// value, or ModalDialog::dismissed (also when the host goes away while it is open).
QCoro::Task<int> showModalDialog(QWidget* host, QWidget* card);

// A white card with a title, a body text and a row of actions at its right, as the simple
// dialogs use. Returned unparented, for showModalDialog.
struct DialogAction {
    QString label;
    QString variant;  // SButton's variant
    int result;
};
QWidget* messageCard(const QString& title, const QString& body, const QList<DialogAction>& actions);
