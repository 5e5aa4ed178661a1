#pragma once

#include <QLabel>
#include <QString>

// A short message at the bottom of the window that goes away by itself. One window shows
// one at a time: a new message replaces the one on show. It belongs to the window, not to
// the screen that asked, so it outlives a sheet that closes right after.
class SnackBar : public QLabel {
    Q_OBJECT

public:
    static constexpr int shownMs = 4000;

    static SnackBar* show(QWidget* inWindow, const QString& text);
    // The message the window shows now, if any.
    static SnackBar* current(QWidget* inWindow);

private:
    SnackBar(QWidget* window, const QString& text);
};
