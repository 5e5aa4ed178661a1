#include "platform/engine/codec/value.h"

#include <limits>

namespace engine::codec {

Value Value::integer(std::int64_t v)
{
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
        return Value(static_cast<std::int32_t>(v));
    return Value(v);
}

const Value* Value::find(std::string_view key) const
{
    const Map* map = get<Map>();
    if (!map)
        return nullptr;
    for (const MapEntry& entry : *map) {
        const std::string* text = entry.key.get<std::string>();
        if (text && *text == key)
            return &entry.value;
    }
    return nullptr;
}

}  // namespace engine::codec
