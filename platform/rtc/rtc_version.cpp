#include "platform/rtc/rtc_version.h"

namespace rtc {

QString clientVersion()
{
    return QStringLiteral(MIVORA_RTC_VERSION);
}

}  // namespace rtc
