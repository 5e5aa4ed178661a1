#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

struct xcb_connection_t;

// The X11 session seen through its own xcb connection: the top-level windows the window
// manager lists, and pictures of the screen or of one window. Each connection is used by
// one thread at a time, so capture can run on a thread of its own beside the toolkit's.
namespace rtc::x11 {

struct TopLevelWindow {
    quint32 id = 0;
    QString title;  // outside text
};

class Connection {
public:
    // None when there is no X11 display to talk to (Wayland without XWayland, no DISPLAY).
    static std::unique_ptr<Connection> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The application windows of the session, in the window manager's order
    // (_NET_CLIENT_LIST). Without a window manager: the root's mapped children that have a
    // title, bottom to top.
    QList<TopLevelWindow> topLevelWindows();
    // Whether the window still exists and is shown.
    bool isViewable(quint32 window);
    // What tells the window from another that later gets its id (the X server hands the
    // ids of closed windows out again): its program's process and class.
    QString identity(quint32 window);
    // Follows the window's life from now on; false when it is gone already.
    bool watchWindow(quint32 window);
    // Whether the X server reported the watched window destroyed. The server sends its
    // events before the replies to later requests, so after any reply this knows every
    // destruction that happened before that request.
    bool windowDestroyed(quint32 window);
    // The window's size in device pixels; none when it is gone.
    std::optional<QSize> windowSize(quint32 window);
    // A picture of `area` of the root window (device pixels), or of a whole window; none
    // when it cannot be taken (the window is gone or hidden, an unusual pixel format).
    std::optional<QImage> grabScreenArea(QRect area);
    std::optional<QImage> grabWindow(quint32 window);

private:
    explicit Connection(xcb_connection_t* connection, quint32 root);
    std::optional<QImage> grab(quint32 drawable, QRect area);
    quint32 atom(const char* name);
    QString textProperty(quint32 window, quint32 property, quint32 type);

    xcb_connection_t* connection;
    quint32 root;
    QSet<quint32> destroyed;
};

}  // namespace rtc::x11
