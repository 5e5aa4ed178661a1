#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class PressScale;
class ButtonFace;

// The program's button. Variants "primary" (brand fill, white text), "outline" (white fill,
// grey border, ink text) and "ghost" (no fill, grey text); any other variant looks primary.
// Disabled (QWidget::setEnabled) it is drawn at half opacity and ignores taps; loading, it
// keeps its size, shows a spinner over its hidden content and ignores taps without dimming.
class SButton : public QWidget {
    Q_OBJECT

public:
    explicit SButton(const QString& label = QString(), QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const;
    // A Lucide code point drawn before the label; none for no icon.
    void setIcon(std::optional<char32_t> codePoint);
    void setOnTap(std::function<void()> onTap);
    void setVariant(const QString& variant);
    QString variant() const;
    // Fills the available width instead of hugging its content.
    void setExpand(bool expand);
    // Taller, with a larger semi-bold label.
    void setLarge(bool large);
    void setLoading(bool loading);
    bool isLoading() const;

    // Whether a tap would reach onTap now.
    bool acceptsTaps() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    ButtonFace* face;
    PressScale* press;
    std::function<void()> onTap;
};
