#include "platform/rtc/desktop_capturer.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace rtc {

namespace {

const QString screenPrefix = QStringLiteral("screen:");

QString sourceIdOf(int index)
{
    return screenPrefix + QString::number(index);
}

}  // namespace

QScreen* screenForSourceId(const QString& id)
{
    if (!id.startsWith(screenPrefix))
        return nullptr;
    bool ok = false;
    const int index = id.mid(screenPrefix.size()).toInt(&ok);
    const QList<QScreen*> screens = QGuiApplication::screens();
    return ok && index >= 0 && index < screens.size() ? screens[index] : nullptr;
}

QCoro::Task<QList<DesktopCapturerSource>> desktopCapturerSources(QList<DesktopCapturerSource::Type> types,
                                                                 QSize thumbnailSize)
{
    QList<DesktopCapturerSource> sources;
    if (!types.contains(DesktopCapturerSource::Type::Screen))
        co_return sources;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int index = 0; index < screens.size(); ++index) {
        QImage thumbnail = screens[index]->grabWindow(0).toImage();
        if (!thumbnail.isNull())
            thumbnail = thumbnail.scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QString name = screens.size() == 1 ? QStringLiteral("Entire screen")
                                                 : QStringLiteral("Screen %1").arg(index + 1);
        sources.append({sourceIdOf(index), name, thumbnail, DesktopCapturerSource::Type::Screen});
    }
    co_return sources;
}

}  // namespace rtc
