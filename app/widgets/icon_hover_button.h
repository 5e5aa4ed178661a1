#pragma once

#include "app/theme/palette.h"
#include "app/widgets/hover_button.h"

#include <QColor>
#include <QWidget>

// One Lucide icon, centred in a fixed square.
class IconGlyph : public QWidget {
    Q_OBJECT

public:
    IconGlyph(char32_t codePoint, qreal iconSize, const QColor& colour, QWidget* parent = nullptr);

    char32_t codePoint() const { return icon; }
    void setColour(const QColor& colour);
    // The square's side; the icon size unless set.
    void setBoxSize(int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t icon;
    qreal iconSize;
    QColor colour;
};

// A square icon button: a muted icon on a transparent box that takes the hover colour under
// the pointer.
class IconHoverButton : public HoverButton {
    Q_OBJECT

public:
    IconHoverButton(char32_t icon, std::function<void()> onTap, int boxSize = 32, qreal iconSize = 18,
                    const QColor& hoverColour = palette::lightFill, const QString& tooltip = QString(),
                    QWidget* parent = nullptr);

    char32_t icon() const;
};
