#include "host/linux/x11_overlay.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace host {

namespace {

double readNumber(const engine::codec::Value& map, const char* key)
{
    const engine::codec::Value* value = map.find(key);
    if (!value)
        return 0.0;
    if (const double* number = value->get<double>())
        return *number;
    if (const std::int32_t* number = value->get<std::int32_t>())
        return *number;
    return 0.0;
}

std::int32_t truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double limited = std::clamp(std::trunc(value), double(std::numeric_limits<std::int32_t>::min()),
                                      double(std::numeric_limits<std::int32_t>::max()));
    return std::int32_t(limited);
}

// Whether a request succeeded; its error is dropped rather than left on the connection.
bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    std::free(error);
    return error == nullptr;
}

}  // namespace

std::vector<X11Overlay::Rect> readInteractiveRects(const engine::codec::Value& arguments)
{
    std::vector<X11Overlay::Rect> read;
    const engine::codec::Value* list = arguments.find("rects");
    const engine::codec::List* items = list ? list->get<engine::codec::List>() : nullptr;
    if (!items)
        return read;
    for (const engine::codec::Value& item : *items) {
        if (!item.get<engine::codec::Map>())
            continue;
        const double x = readNumber(item, "x");
        const double y = readNumber(item, "y");
        read.push_back({truncated(x), truncated(y), truncated(x + readNumber(item, "width")),
                        truncated(y + readNumber(item, "height"))});
    }
    return read;
}

X11Overlay::X11Overlay(std::function<std::uint32_t()> viewWindow) : viewWindow(std::move(viewWindow))
{
    xcb_connection_t* opened = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(opened)) {
        xcb_disconnect(opened);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(opened));
    for (int skipped = 0; skipped < screenNumber && screens.rem > 0; ++skipped)
        xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        xcb_disconnect(opened);
        return;
    }
    connection = opened;
    root = screens.data->root;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection, &xcb_shape_id);
    shapeAvailable = shape && shape->present;
}

X11Overlay::~X11Overlay()
{
    if (connection)
        xcb_disconnect(connection);
}

bool X11Overlay::compositing() const
{
    if (!connection)
        return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs.
    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.c_str()), nullptr);
    if (!atom)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
}

bool X11Overlay::setOverlayMode(bool enabled)
{
    if (!enabled) {
        if (!overlayActive)
            return true;
        overlayActive = false;
        passThrough = false;
        rects.clear();
        refreshInputRegion();
        return true;
    }
    if (overlayActive)
        return true;
    if (!shapeAvailable || !viewWindow() || !compositing())
        return false;
    overlayActive = true;
    return true;
}

void X11Overlay::setClickThrough(bool enabled)
{
    passThrough = enabled;
    refreshInputRegion();
}

void X11Overlay::setInteractiveRects(std::vector<Rect> replacement)
{
    rects = std::move(replacement);
    refreshInputRegion();
}

void X11Overlay::refreshInputRegion()
{
    const std::uint32_t window = viewWindow ? viewWindow() : 0;
    if (!connection || !shapeAvailable || !window)
        return;
    if (!(overlayActive && passThrough)) {
        // No mask: the window takes input over its whole area again.
        succeeded(connection, xcb_shape_mask_checked(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window, 0, 0,
                                                     XCB_NONE));
        return;
    }
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (!origin)
        return;
    std::vector<xcb_rectangle_t> region;
    for (const Rect& rect : rects) {
        const std::int64_t width = std::int64_t(rect.right) - rect.left;
        const std::int64_t height = std::int64_t(rect.bottom) - rect.top;
        if (width <= 0 || height <= 0)
            continue;
        region.push_back({std::int16_t(std::clamp<std::int64_t>(rect.left - origin->dst_x, INT16_MIN, INT16_MAX)),
                          std::int16_t(std::clamp<std::int64_t>(rect.top - origin->dst_y, INT16_MIN, INT16_MAX)),
                          std::uint16_t(std::min<std::int64_t>(width, UINT16_MAX)),
                          std::uint16_t(std::min<std::int64_t>(height, UINT16_MAX))});
    }
    std::free(origin);
    succeeded(connection, xcb_shape_rectangles_checked(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                                                       XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                                                       std::uint32_t(region.size()), region.data()));
}

}  // namespace host
