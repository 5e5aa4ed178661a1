#include "app/widgets/toolbar_button.h"

#include "app/theme/palette.h"

namespace {

constexpr qreal toolbarRadius = 9;

}  // namespace

ToolbarButton::ToolbarButton(QWidget* child, std::function<void()> onTap, const QMargins& innerSpace, QWidget* parent)
    : HoverButton(child, parent)
{
    setColor(palette::white);
    setHoverColor(palette::lightFill);
    setBorder(palette::lightBorder);
    setRadius(toolbarRadius);
    setPadding(innerSpace);
    setChildAlignment(Qt::AlignCenter);
    setFixedHeight(boxHeight);
    setOnTap(std::move(onTap));
}
