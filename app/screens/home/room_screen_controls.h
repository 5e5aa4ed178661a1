#pragma once

#include "app/screens/home/lobby_tappable.h"

#include <QColor>

namespace room_controls {

// A round header button: a white circle, or its lit colour while lit, with a dark icon,
// and a count in a brand pill at its top right while the count is above 0.
class RoundBtn : public lobby::Tappable {
    Q_OBJECT

public:
    explicit RoundBtn(QWidget* parent = nullptr);

    void set(char32_t icon, const QString& tooltip, std::optional<QColor> litColour, int count = 0);
    char32_t icon() const { return glyph; }
    bool isLit() const { return lit.has_value(); }
    int count() const { return badge; }
    // What the pill shows: the count, or "99+" from 100 on; empty without a count.
    QString badgeText() const;

    QSize sizeHint() const override { return {46, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph = 0;
    std::optional<QColor> lit;
    int badge = 0;
};

// A call control of the bottom row: a circle with an icon over a one-line label. Active, the
// circle is translucent and the icon white; inactive, the circle is white and a red bar
// crosses the dark icon.
class CallControl : public lobby::Tappable {
    Q_OBJECT

public:
    explicit CallControl(QWidget* parent = nullptr);

    void set(char32_t icon, const QString& label, bool active);
    char32_t icon() const { return glyph; }
    QString label() const { return text; }
    bool isActive() const { return active; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph = 0;
    QString text;
    bool active = false;
};

// The red pill that asks to leave the lesson.
class LeavePill : public lobby::Tappable {
    Q_OBJECT

public:
    explicit LeavePill(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace room_controls
