#include "app/theme/app_theme.h"

#include "app/theme/palette.h"
#include "app/theme/slim_scroll_bar_style.h"
#include "app/theme/text_style.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace theme {

void applyApplicationTheme(QApplication& application)
{
    // One style on every system, so the palette below means the same everywhere.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(new SlimScrollBarStyle(fusion));

    application.setFont(T::ui(14).font);

    QPalette colours;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Window, palette::white);
        colours.setColor(group, QPalette::Base, palette::white);
        colours.setColor(group, QPalette::AlternateBase, palette::pageGrey);
        colours.setColor(group, QPalette::WindowText, palette::ink);
        colours.setColor(group, QPalette::Text, palette::ink);
        colours.setColor(group, QPalette::Button, palette::white);
        colours.setColor(group, QPalette::ButtonText, palette::ink);
        colours.setColor(group, QPalette::PlaceholderText, palette::hint);
        colours.setColor(group, QPalette::Highlight, palette::brandTint);
        colours.setColor(group, QPalette::HighlightedText, palette::ink);
        colours.setColor(group, QPalette::Link, palette::brand);
        colours.setColor(group, QPalette::LinkVisited, palette::brandDark);
        colours.setColor(group, QPalette::ToolTipBase, palette::ink);
        colours.setColor(group, QPalette::ToolTipText, palette::white);
        colours.setColor(group, QPalette::Light, palette::white);
        colours.setColor(group, QPalette::Midlight, palette::lightFill);
        colours.setColor(group, QPalette::Mid, palette::outline);
        colours.setColor(group, QPalette::Dark, palette::secondaryText);
        colours.setColor(group, QPalette::Shadow, palette::ink);
    }
    colours.setColor(QPalette::Disabled, QPalette::WindowText, palette::mutedText);
    colours.setColor(QPalette::Disabled, QPalette::Text, palette::mutedText);
    colours.setColor(QPalette::Disabled, QPalette::ButtonText, palette::mutedText);
    application.setPalette(colours);
}

}  // namespace theme
