// Linked into programs built in one piece (tests, tools): they have the room's media from
// their start and never look for its module.

#include "rtc_media/rtc_media_entry.h"

namespace {

const bool linked = [] {
    rtc::linkRtcMedia(rtc_media::entry());
    return true;
}();

}  // namespace
