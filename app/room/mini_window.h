#pragma once

#include <QCoro/QCoroTask>
#include <QSize>

// The small always-on-top call window used while sharing a screen, and the size of the full
// window that start-up and the way back from the small window use.
namespace mini_window {

// 90 % of the primary display's visible size (its full size when it reports no visible
// area), in whole pixels: the width kept within 880..1180 and the height within 600..820
// (the lower limits are the window's minimum size settings). 1180 x 820 when the display
// cannot be read. Never fails.
QCoro::Task<QSize> preferredFullWindowSize();

}  // namespace mini_window
