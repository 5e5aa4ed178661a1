#pragma once

#include <QColor>

// The colour roles every screen draws with.
namespace palette {

inline const QColor brand = QColor::fromRgba(0xFF2843CE);        // primary buttons, splash, cursor, theme seed
inline const QColor brandDark = QColor::fromRgba(0xFF16298A);    // emphasis icons
inline const QColor brandTint = QColor::fromRgba(0xFFE5E9FB);    // selected and highlighted fills
inline const QColor ink = QColor::fromRgba(0xFF15171A);          // default text, outline-button text, field border
inline const QColor secondaryText = QColor::fromRgba(0xFF4A4E57);  // secondary text, ghost-button text
inline const QColor mutedText = QColor::fromRgba(0xFF767B85);
inline const QColor hint = QColor::fromRgba(0xFFABB0BA);         // field hints
inline const QColor outline = QColor::fromRgba(0xFFCDD2DA);      // outline-button border, dividers
inline const QColor lightBorder = QColor::fromRgba(0xFFE4E7EC);  // card and grid borders
inline const QColor lightFill = QColor::fromRgba(0xFFEDF0F4);
inline const QColor pageGrey = QColor::fromRgba(0xFFF5F7FA);
inline const QColor error = QColor::fromRgba(0xFFB53A33);        // errors, leaving
inline const QColor errorBoxFill = QColor::fromRgba(0xFFF8E4E2);
inline const QColor errorBoxText = QColor::fromRgba(0xFF7E2620);
inline const QColor white = QColor::fromRgba(0xFFFFFFFF);

}  // namespace palette
