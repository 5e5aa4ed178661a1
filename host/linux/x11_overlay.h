#pragma once

#include "platform/engine/codec/method_codec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace host {

// Overlay mode of the view's window in an X11 session with a compositing manager: the
// module draws the window translucent and keeps it on top; here, in pass-through mode,
// the window's input region (X Shape extension) shrinks to the interactive rectangles, so
// clicks anywhere else reach the windows below. Rectangles arrive in screen device
// pixels. Without a compositing manager overlay mode is refused, as without X11.
class X11Overlay {
public:
    struct Rect {
        std::int32_t left, top, right, bottom;
        bool operator==(const Rect&) const = default;
    };

    // `viewWindow` gives the view's X11 window id now (0 when there is none): the module
    // may re-create its native window, so it is asked at each call.
    explicit X11Overlay(std::function<std::uint32_t()> viewWindow);
    ~X11Overlay();
    X11Overlay(const X11Overlay&) = delete;
    X11Overlay& operator=(const X11Overlay&) = delete;

    // Whether a compositing manager runs on the display now.
    bool compositing() const;

    bool setOverlayMode(bool enabled);
    void setClickThrough(bool enabled);
    void setInteractiveRects(std::vector<Rect> rects);

    bool active() const { return overlayActive; }
    bool clickThrough() const { return passThrough; }
    const std::vector<Rect>& interactiveRects() const { return rects; }

private:
    // Applies the input region the state asks for: everything outside the rectangles
    // passes through while click-through is on in overlay mode, else the whole window.
    void refreshInputRegion();

    std::function<std::uint32_t()> viewWindow;
    xcb_connection_t* connection = nullptr;
    int screenNumber = 0;
    std::uint32_t root = 0;
    bool shapeAvailable = false;
    bool overlayActive = false;
    bool passThrough = false;
    std::vector<Rect> rects;
};

// The rectangles of a "setInteractiveRects" argument, read as the contract says: a map
// whose "rects" list holds maps of "x", "y", "width" and "height" (doubles or 32-bit
// integers, else 0); other elements are skipped; sums truncated toward zero.
std::vector<X11Overlay::Rect> readInteractiveRects(const engine::codec::Value& arguments);

}  // namespace host
