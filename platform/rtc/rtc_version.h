#pragma once

#include <QString>

namespace rtc {

// The version text of this video-room client (the project's version), never empty.
QString clientVersion();

}  // namespace rtc
