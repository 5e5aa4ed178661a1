#include "app/payments/money.h"

namespace payments {

QString gelFromTetri(qint64 amountTetri)
{
    const bool negative = amountTetri < 0;
    // Work on the magnitude in an unsigned type: the most negative amount has no positive twin.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(amountTetri) : static_cast<quint64>(amountTetri);
    const quint64 whole = magnitude / 100;
    const quint64 fraction = magnitude % 100;

    QString text = negative ? QStringLiteral("-") : QString();
    text += QString::number(whole);
    if (fraction == 0)
        return text;
    if (fraction % 10 == 0)
        return text + u'.' + QString::number(fraction / 10);
    return text + u'.' + QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
}

}  // namespace payments
