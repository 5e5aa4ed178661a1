#pragma once

#include "platform/rtc/rtc_media.h"

namespace rtc_media {

// The room's media over Qt Multimedia, Opus and the WebRTC audio processing.
const rtc::RtcMedia& entry();

}  // namespace rtc_media
