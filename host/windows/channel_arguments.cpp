/*
 * Turns the decoded values of a channel call into plain bools, doubles and screen rectangles.
 * ReadInteractiveRects takes each field through ReadNumberArgument, adds position and size while
 * they are still doubles, and lets toEdge narrow the sums, so a huge width cannot overflow an
 * integer.
 */
#include "host/windows/channel_arguments.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace host {

using engine::codec::Value;

namespace {

// The range checks come before the cast because converting a double that does not fit into LONG is
// undefined behaviour.
LONG toEdge(double coordinate)
{
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // NaN can still arise here although single fields are filtered: an x of minus infinity plus a
    // width of plus infinity is NaN.
    if (std::isnan(coordinate))
        return 0;
    if (coordinate <= lowest)
        return std::numeric_limits<std::int32_t>::min();
    if (coordinate >= highest)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<LONG>(coordinate);
}

}  // namespace

bool ReadBoolArgument(const engine::codec::MethodCall& call, std::string_view key)
{
    const Value* flag = call.arguments.find(key);
    const bool* value = flag ? flag->get<bool>() : nullptr;
    return value && *value;
}

double ReadNumberArgument(const Value& map, std::string_view key)
{
    const Value* number = map.find(key);
    if (!number)
        return 0.0;
    if (const double* value = number->get<double>())
        return std::isnan(*value) ? 0.0 : *value;
    if (const std::int32_t* value = number->get<std::int32_t>())
        return *value;
    return 0.0;
}

std::vector<RECT> ReadInteractiveRects(const Value& arguments)
{
    std::vector<RECT> rects;
    const Value* list = arguments.find("rects");
    const engine::codec::List* elements = list ? list->get<engine::codec::List>() : nullptr;
    if (!elements)
        return rects;
    for (const Value& element : *elements) {
        if (rects.size() == maxInteractiveRects)
            break;
        // Skipped elements do not use up the limit, which counts only the rectangles kept.
        if (!element.get<engine::codec::Map>())
            continue;
        const double x = ReadNumberArgument(element, "x");
        const double y = ReadNumberArgument(element, "y");
        const double width = ReadNumberArgument(element, "width");
        const double height = ReadNumberArgument(element, "height");
        // Adding before truncating keeps the far edge exact: x 10.6 with width 5.6 gives left 10
        // and right 16, not 15.
        rects.push_back({toEdge(x), toEdge(y), toEdge(x + width), toEdge(y + height)});
    }
    return rects;
}

}  // namespace host
