#include "platform/system/clock.h"

namespace platform {

namespace {
const Clock systemClock;
const Clock* installed = nullptr;
}  // namespace

const Clock& clock() { return installed ? *installed : systemClock; }
void setClock(const Clock* clock) { installed = clock; }

}  // namespace platform
