// The one symbol the media's module exports; the application module looks it up by name.

#include "rtc_media/rtc_media_entry.h"

extern "C" __attribute__((visibility("default"))) const rtc::RtcMedia* mivora_rtc_media()
{
    return &rtc_media::entry();
}
