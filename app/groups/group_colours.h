#pragma once

#include <QColor>
#include <QString>

// The colour of a group by its colour name ("orange", "coral", ... "teal"); the name must
// match exactly, and any other name, the empty one included, gives blue.
QColor colourFor(const QString& name);
