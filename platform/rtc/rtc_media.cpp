#include "platform/rtc/rtc_media.h"

#include "platform/rtc/rtc_error.h"
#include "platform/system/side_module.h"

#include <QCoro/QCoroFuture>

namespace rtc {

namespace {

platform::SideModule& mediaModule()
{
    static platform::SideModule module("libmivora_rtc_media.so", "mivora_rtc_media",
                                       QStringLiteral("The room's media module"));
    return module;
}

const RtcMedia& mediaOf(const platform::LoadedTable& loaded)
{
    if (const auto* table = std::get_if<const void*>(&loaded))
        return *static_cast<const RtcMedia*>(*table);
    throw RtcError(std::get<QString>(loaded));
}

}  // namespace

void linkRtcMedia(const RtcMedia& media)
{
    mediaModule().link(&media);
}

void startLoadingRtcMedia()
{
    mediaModule().startLoading();
}

QCoro::Task<const RtcMedia*> loadRtcMedia()
{
    const platform::LoadedTable loaded = co_await mediaModule().table();
    co_return &mediaOf(loaded);
}

const RtcMedia& rtcMedia()
{
    return mediaOf(mediaModule().table().result());
}

}  // namespace rtc
