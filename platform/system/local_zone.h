#pragma once

#include <QtGlobal>

namespace platform {

// The local zone's offset from UTC, in seconds, at an instant in milliseconds since the
// epoch, read from the zone the C library has loaded. The toolkit reloads the zone (a stat
// of the zone file) before each of its own local-time conversions, which a calendar of
// hundreds of lessons cannot afford on every frame; a change of zone still comes through,
// since the toolkit's conversions of "now" reload it.
int localOffsetAt(qint64 msecsSinceEpoch);

// Changes when the loaded zone's names or offsets change: lets what was worked out with
// `localOffsetAt` tell when to work it out again.
size_t localZoneStamp();

}  // namespace platform
