#pragma once

#include <QLineEdit>
#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class OtpBox;

// Four one-character boxes for an e-mailed code. Each box holds one code point (a letter
// counts like a digit); typing moves the focus on, deleting moves it back, and a pasted text
// keeps only its first code point in the box it lands in. Once every box is filled the
// focus leaves the boxes and the completion action runs. A sheet that needs empty boxes
// replaces this widget by a new one.
class OtpBoxes : public QWidget {
    Q_OBJECT

public:
    static constexpr int boxCount = 4;

    OtpBoxes(std::function<void(const QString& code)> onChanged, std::function<void()> onCompleted,
             QWidget* parent = nullptr);

    // The texts of the boxes joined in box order.
    QString code() const;
    bool isComplete() const;
    QLineEdit* box(int index) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void edited(int index, const QString& text);

    QList<OtpBox*> boxes;
    std::function<void(const QString&)> onChanged;
    std::function<void()> onCompleted;
    bool focusedOnce = false;
};

// Number of code points in a text (a code is complete at four, whatever their encoding).
qsizetype codePointCount(const QString& text);

// One box: its fill and border tell filled, focused-and-empty and idle apart.
class OtpBox : public QLineEdit {
    Q_OBJECT

public:
    explicit OtpBox(QWidget* parent = nullptr);

    void refreshLook();
    QColor fillColour() const { return fill; }
    QColor borderColour() const { return border; }

    QSize sizeHint() const override { return {56, 60}; }

    // The box's text after the last edit the boxes handled, to tell typing from pasting.
    QString held;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QColor fill, border;
    QColor fromFill, fromBorder, toFill, toBorder;
    QVariantAnimation look;
};
