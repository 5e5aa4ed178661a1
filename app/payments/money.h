#pragma once

#include <QString>

namespace payments {

// Lari text of an amount in tetri (hundredths of the lari), without the currency sign and
// without thousands separators: 2500 gives "25", 2550 "25.5", 2505 "25.05". A negative
// amount keeps its minus sign even when its whole part is zero (-5 gives "-0.05").
QString gelFromTetri(qint64 amountTetri);

}  // namespace payments

using payments::gelFromTetri;
