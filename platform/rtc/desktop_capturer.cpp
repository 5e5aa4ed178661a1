#include "platform/rtc/desktop_capturer.h"

#include "platform/rtc/rtc_error.h"
#include "platform/rtc/x11_desktop.h"

#include <QCoro/QCoroFuture>
#include <QGuiApplication>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

namespace rtc {

namespace {

const QString screenPrefix = QStringLiteral("screen:");
const QString windowPrefix = QStringLiteral("window:");

bool isX11Session()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A screen's area on the X11 root window, in device pixels.
QRect deviceArea(const QScreen* screen)
{
    const qreal ratio = screen->devicePixelRatio();
    const QRect logical = screen->geometry();
    return QRect(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                 QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

// A window's source id names its X id and its identity: the id alone may belong to
// another window by the time the share starts.
QString windowSourceId(quint32 window, const QString& identity)
{
    return windowPrefix + QString::number(window, 16) + QLatin1Char(':') + identity;
}

struct WindowSource {
    quint32 window;
    QString identity;
};

std::optional<WindowSource> windowOf(const QString& id)
{
    if (!id.startsWith(windowPrefix))
        return std::nullopt;
    const qsizetype separator = id.indexOf(QLatin1Char(':'), windowPrefix.size());
    if (separator < 0)
        return std::nullopt;
    bool ok = false;
    const quint32 window = id.mid(windowPrefix.size(), separator - windowPrefix.size()).toUInt(&ok, 16);
    return ok && window ? std::optional(WindowSource{window, id.mid(separator + 1)}) : std::nullopt;
}

const QScreen* screenOf(const QString& id)
{
    if (!id.startsWith(screenPrefix))
        return nullptr;
    bool ok = false;
    const int index = id.mid(screenPrefix.size()).toInt(&ok);
    const QList<QScreen*> screens = QGuiApplication::screens();
    return ok && index >= 0 && index < screens.size() ? screens[index] : nullptr;
}

QImage thumbnailOf(const std::optional<QImage>& picture, QSize thumbnailSize)
{
    if (!picture || picture->isNull())
        return {};
    return picture->scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

struct ScreenToList {
    QString id;
    QString name;
    QRect area;
};

// Runs on a thread of its own: every grab is a round trip to the X server.
// None when the X server cannot be reached.
std::optional<QList<DesktopCapturerSource>> listWithThumbnails(const QList<ScreenToList>& screens, bool windows,
                                                               QSize thumbnailSize)
{
    QList<DesktopCapturerSource> sources;
    const std::unique_ptr<x11::Connection> connection = x11::Connection::open();
    if (!connection)
        return std::nullopt;
    for (const ScreenToList& screen : screens)
        sources.append({screen.id, screen.name, thumbnailOf(connection->grabScreenArea(screen.area), thumbnailSize),
                        DesktopCapturerSource::Type::Screen});
    if (!windows)
        return sources;
    for (const x11::TopLevelWindow& window : connection->topLevelWindows()) {
        sources.append({windowSourceId(window.id, connection->identity(window.id)), window.title,
                        thumbnailOf(connection->grabWindow(window.id), thumbnailSize),
                        DesktopCapturerSource::Type::Window});
    }
    return sources;
}

}  // namespace

QCoro::Task<QList<DesktopCapturerSource>> desktopCapturerSources(QList<DesktopCapturerSource::Type> types,
                                                                 QSize thumbnailSize)
{
    if (!isX11Session())
        throw RtcError(QStringLiteral("This session offers no screen capture."));
    QList<ScreenToList> screens;
    if (types.contains(DesktopCapturerSource::Type::Screen)) {
        const QList<QScreen*> all = QGuiApplication::screens();
        for (int index = 0; index < all.size(); ++index) {
            const QString name = all.size() == 1 ? QStringLiteral("Entire screen")
                                                 : QStringLiteral("Screen %1").arg(index + 1);
            screens.append({screenPrefix + QString::number(index), name, deviceArea(all[index])});
        }
    }
    const bool windows = types.contains(DesktopCapturerSource::Type::Window);

    QFuture<std::optional<QList<DesktopCapturerSource>>> listing =
        QtConcurrent::run(listWithThumbnails, screens, windows, thumbnailSize);
    const std::optional<QList<DesktopCapturerSource>> sources = co_await listing;
    if (!sources)
        throw RtcError(QStringLiteral("The X11 display cannot be reached."));
    co_return QList<DesktopCapturerSource>(*sources);
}

std::optional<CaptureTarget> captureTargetForSourceId(const QString& id)
{
    if (!isX11Session())
        return std::nullopt;
    if (const QScreen* screen = screenOf(id)) {
        const QRect area = deviceArea(screen);
        return CaptureTarget{area, 0, area.size(), screen->name()};
    }
    const std::optional<WindowSource> source = windowOf(id);
    if (!source)
        return std::nullopt;
    const std::unique_ptr<x11::Connection> connection = x11::Connection::open();
    if (!connection || !connection->isViewable(source->window) || connection->identity(source->window) != source->identity)
        return std::nullopt;
    const std::optional<QSize> size = connection->windowSize(source->window);
    if (!size)
        return std::nullopt;
    return CaptureTarget{QRect(), source->window, *size, {}};
}

}  // namespace rtc
