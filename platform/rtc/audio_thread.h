#pragma once

class QThread;

namespace rtc {

// The one thread of the room client's sound work: microphone processing and encoding,
// decoding, mixing and feeding the loudspeaker. Sound runs on a steady 20 ms beat and
// must not wait behind drawing or video codecs, so it has its own thread.
QThread* audioThread();

}  // namespace rtc
