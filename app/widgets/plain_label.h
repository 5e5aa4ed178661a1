#pragma once

#include <QString>

class QLabel;
class QWidget;
struct TextStyle;

// A label in `style` that shows its text as it is, never as markup: screens show text from
// documents, peers, the server and the user through it.
QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
// The same with no text yet, for a label whose text the screen sets as it changes.
QLabel* plainLabel(const TextStyle& style, QWidget* parent);
