#pragma once

namespace rtc {

// Has the scheduler run the calling thread in short time slices, so that a UI thread that
// wakes gets a processor from it soon: video work (capturing, converting, encoding and
// decoding pictures) runs on threads of its own, but on a machine with two cores such a
// thread would otherwise keep its processor for a whole default slice of encoding while
// the UI thread waits to draw. The thread keeps its fair share of the processor; it only
// hands it over sooner. Threads the calling thread starts later (the codec library's own)
// inherit the setting. Linux only; elsewhere nothing changes.
void useShortTimeSlices();

}  // namespace rtc
