#pragma once

#include "platform/engine/codec/method_codec.h"

#include <windows.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace host {

// How the host reads what the module sends; malformed arguments never fail a call.

// The flag under `key` of the call's argument map; anything but a bool reads as false.
bool ReadBoolArgument(const engine::codec::MethodCall& call, std::string_view key);

// A double, or a 32-bit integer as a double; anything else (a 64-bit integer included) reads
// as 0.0, and so does NaN, so that no coordinate can be undefined.
double ReadNumberArgument(const engine::codec::Value& map, std::string_view key);

// The "rects" list of {"x", "y", "width", "height"} maps as screen rectangles; elements that
// are not maps are skipped, and an unreadable argument gives no rectangles. Edges are
// computed in double, clamped to the 32-bit range and truncated toward zero. At most
// `maxInteractiveRects` are kept, the first ones: the window tests the pointer against every
// one of them on each tick of its timer, on the UI thread.
inline constexpr std::size_t maxInteractiveRects = 1024;
std::vector<RECT> ReadInteractiveRects(const engine::codec::Value& arguments);

}  // namespace host
