#include "app/widgets/plain_label.h"

#include "app/theme/text_style.h"

#include <QLabel>

QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    style.applyTo(label);
    return label;
}

QLabel* plainLabel(const TextStyle& style, QWidget* parent) { return plainLabel(QString(), style, parent); }
