#include "app/groups/group_colours.h"

#include <QHash>

QColor colourFor(const QString& name)
{
    static const QHash<QString, QRgb> colours = {
        {QStringLiteral("orange"), 0xFCB251}, {QStringLiteral("coral"), 0xF35D65},
        {QStringLiteral("purple"), 0x8029A6}, {QStringLiteral("green"), 0x5DC997},
        {QStringLiteral("blue"), 0x2D4DD5},   {QStringLiteral("peach"), 0xEFA97E},
        {QStringLiteral("taupe"), 0x9B8A6E},  {QStringLiteral("yellow"), 0xFDD048},
        {QStringLiteral("violet"), 0x7346AE}, {QStringLiteral("teal"), 0x0BA59C},
    };
    return QColor::fromRgb(colours.value(name, colours.value(QStringLiteral("blue"))));
}
