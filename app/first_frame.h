#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class QWidget;

// Start-up holds back whatever the window's first frame does not need (the document store,
// the identity service, the local service) until that frame has been drawn, so the window
// shows its root at once. The frame counts as drawn on the loop's next turn after the root
// painted; a window that is still hidden once its preparation has ended (a window manager
// that shows it later, or not at all) draws nothing to wait for.
class FirstFrame : public QObject {
    Q_OBJECT

public:
    explicit FirstFrame(QWidget* root);

    // The window's preparation has ended, shown or not.
    void windowPrepared();
    bool drawn() const { return passed; }
    // Resumes once the frame is drawn (at once when it already is).
    QCoro::Task<void> wait();

Q_SIGNALS:
    void passedNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pass();

    QPointer<QWidget> root;
    bool passed = false;
    bool painted = false;
};
