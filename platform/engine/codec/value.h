#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::codec {

class Value;
struct MapEntry;

using Bytes = std::vector<std::uint8_t>;
using List = std::vector<Value>;
// Entries keep their order; keys may be any value, as the encoding allows.
using Map = std::vector<MapEntry>;

// One value of the standard method encoding. Integers keep their encoded width, since a
// receiver may treat a 32-bit and a 64-bit integer differently.
class Value {
public:
    using Variant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, Bytes,
                                 List, Map>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : data(v) {}
    Value(std::int32_t v) : data(v) {}
    Value(std::int64_t v) : data(v) {}
    Value(double v) : data(v) {}
    Value(std::string v) : data(std::move(v)) {}
    Value(std::string_view v) : data(std::string(v)) {}
    Value(const char* v) : data(std::string(v)) {}
    Value(Bytes v) : data(std::move(v)) {}
    Value(List v) : data(std::move(v)) {}
    Value(Map v) : data(std::move(v)) {}

    // The narrowest integer width that holds `v`.
    static Value integer(std::int64_t v);

    bool isNull() const { return std::holds_alternative<std::monostate>(data); }
    template <class T>
    const T* get() const { return std::get_if<T>(&data); }

    // For a map, the value under the text key `key`; nullptr when absent or not a map.
    const Value* find(std::string_view key) const;

    bool operator==(const Value&) const = default;

    Variant data;
};

struct MapEntry {
    Value key;
    Value value;
    bool operator==(const MapEntry&) const = default;
};

}  // namespace engine::codec
