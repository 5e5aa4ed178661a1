#pragma once

#include "platform/rtc/rtc_media.h"

namespace rtc {

// Opens a camera through Qt Multimedia; see RtcMedia::openCamera.
std::variant<std::unique_ptr<CameraFeed>, QString> openSystemCamera(const std::optional<QString>& deviceId, QSize size,
                                                                    int frameRate, std::function<void(QImage)> deliver);

}  // namespace rtc
