#include "app/theme/app_theme.h"

#include "app/theme/palette.h"
#include "app/theme/text_style.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace theme {

void applyApplicationTheme(QApplication& application)
{
    // One style on every system, so the palette below means the same everywhere.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(fusion);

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

    // Slim scroll bars without arrow buttons, as a modern desktop app draws them; the
    // Fusion ones look out of place inside the cards and sheets.
    application.setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 1px; }"
        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 1px 2px; }"
        "QScrollBar::handle { background: rgba(21, 23, 26, 56); border-radius: 3px; margin: 0 1px; }"
        "QScrollBar::handle:vertical { min-height: 32px; margin: 0 1px; }"
        "QScrollBar::handle:horizontal { min-width: 32px; margin: 1px 0; }"
        "QScrollBar::handle:hover { background: rgba(21, 23, 26, 100); }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
}

}  // namespace theme
