#pragma once

#include <QEasingCurve>

// The standard cubic curves the controls animate with (the CSS "ease-out" / "ease-in-out").
namespace curves {

QEasingCurve easeOut();
QEasingCurve easeInOut();

}  // namespace curves
