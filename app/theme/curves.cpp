#include "app/theme/curves.h"

#include <QPointF>

namespace curves {

namespace {
QEasingCurve cubic(QPointF first, QPointF second)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1.0, 1.0));
    return curve;
}
}  // namespace

QEasingCurve easeOut() { return cubic({0.0, 0.0}, {0.58, 1.0}); }

QEasingCurve easeInOut() { return cubic({0.42, 0.0}, {0.58, 1.0}); }

}  // namespace curves
