#pragma once

#include "app/widgets/hover_button.h"

#include <QMargins>

// A white, bordered button of a toolbar, 34 px high, with the child centred in it.
class ToolbarButton : public HoverButton {
    Q_OBJECT

public:
    static constexpr int boxHeight = 34;

    ToolbarButton(QWidget* child, std::function<void()> onTap, const QMargins& innerSpace = QMargins(12, 0, 12, 0),
                  QWidget* parent = nullptr);
};
