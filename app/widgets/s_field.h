#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;

// The program's single-line text field: a bordered box with a hint shown while empty, an
// optional obscured mode ("•"), and a submit action on Enter. When it gains focus inside a
// scroll area it scrolls itself into view shortly after, so the keyboard user sees it.
class SField : public QWidget {
    Q_OBJECT

public:
    static constexpr int scrollDelayMs = 250;
    static constexpr int scrollDurationMs = 300;
    static constexpr qreal scrollAlignment = 0.15;

    explicit SField(QWidget* parent = nullptr);

    void setHint(const QString& hint);
    void setObscure(bool obscure);
    // What kind of text is typed (e-mail, digits, ...), handed to the input method.
    void setKeyboardType(Qt::InputMethodHints hints);
    void setOnSubmitted(std::function<void(const QString&)> onSubmitted);

    QString text() const;
    void setText(const QString& text);
    // The editor itself, for focus and text signals.
    QLineEdit* input() const { return editor; }

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* editor;
    std::function<void(const QString&)> onSubmitted;
};
