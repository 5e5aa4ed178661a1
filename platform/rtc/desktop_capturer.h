#pragma once

#include "platform/rtc/screen_capture.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

namespace rtc {

struct DesktopCapturerSource {
    enum class Type { Screen, Window };
    QString id;
    QString name;  // outside text
    QImage thumbnail;  // null when it could not be taken
    Type type = Type::Screen;
};

// The screens and the application windows of the X11 session that a screen share can
// show, each with a thumbnail of at most `thumbnailSize`. The pictures are taken on a
// thread of their own. Fails with RtcError where there is no X11 session to capture
// (Wayland without XWayland, a program drawn offscreen).
QCoro::Task<QList<DesktopCapturerSource>> desktopCapturerSources(QList<DesktopCapturerSource::Type> types,
                                                                 QSize thumbnailSize = QSize(320, 180));

// What a source id names, as it is now; none when the source is gone (the window was
// closed or hidden, the screen unplugged) or there is no X11 session.
std::optional<CaptureTarget> captureTargetForSourceId(const QString& id);

}  // namespace rtc
