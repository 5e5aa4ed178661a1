#include "platform/rtc/x11_desktop.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace rtc::x11 {

namespace {

// xcb hands replies and errors out as malloc'ed blocks.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// A reply, or none when the request failed (the error is dropped here rather than left
// queued on the connection).
template <typename Reply, typename Cookie, typename Fetch>
Owned<Reply> replyOf(xcb_connection_t* connection, Cookie cookie, Fetch fetch)
{
    xcb_generic_error_t* error = nullptr;
    Owned<Reply> reply(fetch(connection, cookie, &error));
    std::free(error);
    return reply;
}

}  // namespace

std::unique_ptr<Connection> Connection::open()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int skipped = 0; skipped < screenNumber && screens.rem > 0; ++skipped)
        xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(connection, screens.data->root));
}

Connection::Connection(xcb_connection_t* connection, quint32 root) : connection(connection), root(root) {}

Connection::~Connection()
{
    xcb_disconnect(connection);
}

quint32 Connection::atom(const char* name)
{
    const auto reply = replyOf<xcb_intern_atom_reply_t>(
        connection, xcb_intern_atom(connection, 1, std::strlen(name), name), xcb_intern_atom_reply);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

QString Connection::textProperty(quint32 window, quint32 property, quint32 type)
{
    if (property == XCB_ATOM_NONE)
        return {};
    const auto reply = replyOf<xcb_get_property_reply_t>(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), xcb_get_property_reply);
    if (!reply || reply->format != 8)
        return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    return reply->type == XCB_ATOM_STRING ? QString::fromLatin1(bytes, length) : QString::fromUtf8(bytes, length);
}

QList<TopLevelWindow> Connection::topLevelWindows()
{
    const quint32 utf8 = atom("UTF8_STRING");
    const quint32 netName = atom("_NET_WM_NAME");
    const auto titleOf = [&](quint32 window) {
        const QString title = textProperty(window, netName, utf8);
        return title.isEmpty() ? textProperty(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY) : title;
    };

    QList<TopLevelWindow> windows;
    const quint32 clientList = atom("_NET_CLIENT_LIST");
    const auto listed = clientList == XCB_ATOM_NONE
                            ? nullptr
                            : replyOf<xcb_get_property_reply_t>(
                                  connection, xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096),
                                  xcb_get_property_reply);
    if (listed && listed->format == 32 && listed->type == XCB_ATOM_WINDOW) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(listed.get()));
        const int count = xcb_get_property_value_length(listed.get()) / int(sizeof(xcb_window_t));
        for (int index = 0; index < count; ++index)
            windows.append({ids[index], titleOf(ids[index])});
        return windows;
    }

    // No window manager keeps a list: the programs' windows are the root's own children.
    const auto tree = replyOf<xcb_query_tree_reply_t>(connection, xcb_query_tree(connection, root), xcb_query_tree_reply);
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int index = 0; index < count; ++index) {
        if (!isViewable(children[index]))
            continue;
        const QString title = titleOf(children[index]);
        if (!title.isEmpty())
            windows.append({children[index], title});
    }
    return windows;
}

bool Connection::isViewable(quint32 window)
{
    const auto attributes = replyOf<xcb_get_window_attributes_reply_t>(
        connection, xcb_get_window_attributes(connection, window), xcb_get_window_attributes_reply);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
           && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

QString Connection::identity(quint32 window)
{
    const auto pid = replyOf<xcb_get_property_reply_t>(
        connection, xcb_get_property(connection, 0, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
        xcb_get_property_reply);
    const quint32 process = pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4
                                ? *static_cast<const quint32*>(xcb_get_property_value(pid.get()))
                                : 0;
    // WM_CLASS holds two names separated by a NUL; both are kept.
    const auto windowClass = replyOf<xcb_get_property_reply_t>(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        xcb_get_property_reply);
    const QByteArray className = windowClass && windowClass->format == 8
                                     ? QByteArray(static_cast<const char*>(xcb_get_property_value(windowClass.get())),
                                                  xcb_get_property_value_length(windowClass.get()))
                                     : QByteArray();
    return QString::number(process) + QLatin1Char('/') + QString::fromLatin1(className.toHex());
}

bool Connection::watchWindow(quint32 window)
{
    const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &mask));
    std::free(error);
    return error == nullptr;
}

bool Connection::windowDestroyed(quint32 window)
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
            destroyed.insert(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
        std::free(event);
    }
    return destroyed.contains(window);
}

std::optional<QSize> Connection::windowSize(quint32 window)
{
    const auto geometry =
        replyOf<xcb_get_geometry_reply_t>(connection, xcb_get_geometry(connection, window), xcb_get_geometry_reply);
    if (!geometry)
        return std::nullopt;
    return QSize(geometry->width, geometry->height);
}

std::optional<QImage> Connection::grabScreenArea(QRect area)
{
    const std::optional<QSize> rootSize = windowSize(root);
    if (!rootSize)
        return std::nullopt;
    return grab(root, area.intersected(QRect(QPoint(), *rootSize)));
}

std::optional<QImage> Connection::grabWindow(quint32 window)
{
    const std::optional<QSize> size = windowSize(window);
    const std::optional<QSize> rootSize = windowSize(root);
    if (!size || !rootSize || !isViewable(window))
        return std::nullopt;
    const auto placed = replyOf<xcb_translate_coordinates_reply_t>(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), xcb_translate_coordinates_reply);
    if (!placed)
        return std::nullopt;
    // The server gives only what is on the screen: a window partly off the edge is cut to
    // its visible part.
    const QPoint origin(placed->dst_x, placed->dst_y);
    const QRect visible = QRect(origin, *size).intersected(QRect(QPoint(), *rootSize));
    return grab(window, visible.translated(-origin));
}

std::optional<QImage> Connection::grab(quint32 drawable, QRect area)
{
    if (area.isEmpty())
        return std::nullopt;
    const auto image = replyOf<xcb_get_image_reply_t>(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, qint16(area.x()), qint16(area.y()),
                      quint16(area.width()), quint16(area.height()), ~0u),
        xcb_get_image_reply);
    if (!image)
        return std::nullopt;
    // True-colour pictures come as 32 bits a pixel in the machine's order, which is
    // exactly QImage's RGB32; other depths are too rare to convert.
    const qsizetype rowBytes = qsizetype(area.width()) * 4;
    if ((image->depth != 24 && image->depth != 32) || xcb_get_image_data_length(image.get()) != rowBytes * area.height())
        return std::nullopt;
    const QImage view(xcb_get_image_data(image.get()), area.width(), area.height(), rowBytes, QImage::Format_RGB32);
    return view.copy();
}

}  // namespace rtc::x11
