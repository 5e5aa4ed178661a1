#include "platform/cloud/embedded/document_codec.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace cloud {

namespace {

using json = nlohmann::json;

// The ASCII characters a JSON string holds as they are (not a control character, quote
// or backslash).
constexpr auto plain = [] {
    std::array<bool, 0x80> table{};
    for (int c = 0x20; c < 0x80; ++c)
        table[c] = c != '"' && c != '\\';
    return table;
}();

// The most bytes a value's text can take: the string once measured, a document is written
// through a cursor into room made for it at once, instead of growing a string piece by piece
// (a write stores every document it changes; building a JSON tree first cost more than the
// database's own put). A string's UTF-16 unit takes at most six bytes (an escape \u00XX;
// UTF-8 takes at most three per unit).
size_t mostBytes(const QString& string)
{
    return 6 * size_t(string.size()) + 2;
}

size_t mostBytes(const ValueMap& map);

size_t mostBytes(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::Boolean:
        return 5;
    case Value::Type::Integer:
        return 20;
    case Value::Type::Double:
        return 32;  // the shortest form (at most 24) and ".0", or a tagged "nan"
    case Value::Type::String:
        return mostBytes(value.stringRef());
    case Value::Type::Timestamp:
        return 52;  // {"ts":[seconds,nanoseconds]}, each at most 20
    case Value::Type::List: {
        size_t bytes = 2;
        for (const Value& element : value.listRef())
            bytes += mostBytes(element) + 1;
        return bytes;
    }
    case Value::Type::Map:
        return 7 + mostBytes(value.mapRef());
    case Value::Type::ServerTimestamp:
    case Value::Type::ArrayUnion:
        break;
    }
    return 0;  // refused when written
}

size_t mostBytes(const ValueMap& map)
{
    size_t bytes = 2;
    for (auto i = map.cbegin(); i != map.cend(); ++i)
        bytes += mostBytes(i.key()) + 1 + mostBytes(i.value()) + 1;
    return bytes;
}

class Encoder {
public:
    explicit Encoder(char* start) : cursor(start) {}

    char* cursor;

    void put(char c) { *cursor++ = c; }
    void put(std::string_view text)
    {
        std::memcpy(cursor, text.data(), text.size());
        cursor += text.size();
    }

    void map(const ValueMap& map)
    {
        put('{');
        for (auto i = map.cbegin(); i != map.cend(); ++i) {
            if (i != map.cbegin())
                put(',');
            string(i.key());
            put(':');
            value(i.value());
        }
        put('}');
    }

    void value(const Value& value)
    {
        switch (value.type()) {
        case Value::Type::Null:
            put("null");
            return;
        case Value::Type::Boolean:
            put(value.toBool() ? "true" : "false");
            return;
        case Value::Type::Integer:
            number(value.toInteger());
            return;
        case Value::Type::Double:
            floating(value.toDouble());
            return;
        case Value::Type::String:
            string(value.stringRef());
            return;
        case Value::Type::Timestamp: {
            const Timestamp time = value.toTimestamp();
            put(R"({"ts":[)");
            number(time.seconds());
            put(',');
            number(time.nanoseconds());
            put("]}");
            return;
        }
        case Value::Type::List: {
            put('[');
            const ValueList& list = value.listRef();
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i > 0)
                    put(',');
                this->value(list[i]);
            }
            put(']');
            return;
        }
        case Value::Type::Map:
            put(R"({"m":)");
            map(value.mapRef());
            put('}');
            return;
        case Value::Type::ServerTimestamp:
        case Value::Type::ArrayUnion:
            break;
        }
        throw std::logic_error("a write sentinel cannot be stored");
    }

private:
    void number(std::int64_t integer) { cursor = std::to_chars(cursor, cursor + 20, integer).ptr; }

    void floating(double d)
    {
        if (std::isnan(d)) {
            put(R"({"d":"nan"})");
            return;
        }
        if (std::isinf(d)) {
            put(d > 0 ? R"({"d":"inf"})" : R"({"d":"-inf"})");
            return;
        }
        // The shortest text that reads back as the same double; one that looks like an
        // integer gets a fraction, or it would read back as an integer.
        char* const start = cursor;
        cursor = std::to_chars(cursor, cursor + 30, d).ptr;
        if (std::find_if(start, cursor, [](char c) { return c == '.' || c == 'e'; }) == cursor)
            put(".0");
    }

    void string(const QString& string)
    {
        put('"');
        // Mostly plain ASCII, copied as it is; from the first character that needs more
        // (an escape, or UTF-8 of several bytes) on, the rest goes byte by byte.
        const char16_t* characters = reinterpret_cast<const char16_t*>(string.constData());
        const qsizetype size = string.size();
        char* out = cursor;  // a local, which the compiler keeps in a register
        qsizetype i = 0;
        for (; i < size && characters[i] < 0x80 && plain[characters[i]]; ++i)
            *out++ = char(characters[i]);
        cursor = out;
        if (i < size) {
            for (const char byte : QStringView(string).sliced(i).toUtf8())
                character(byte);
        }
        put('"');
    }

    // One byte of a string's UTF-8 form, escaped as JSON wants.
    void character(char c)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            put('\\');
            put(c);
        } else if (byte < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            put("\\u00");
            put(hex[byte >> 4]);
            put(hex[byte & 0xf]);
        } else {
            put(c);
        }
    }
};

// Builds the document's values straight from the parser's events, with no JSON tree between:
// a start reads every document of the collections its first screen shows, and the tree
// and its copies into values took about half of that reading.
class Decoder {
public:
    // The document once the whole text has been read; a map by then or the text is refused.
    ValueMap document() const
    {
        if (!root.isMap())
            throw std::runtime_error("not a document");
        return root.toMap();
    }

    bool null() { return scalar(Value()); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(json::number_integer_t value)
    {
        if (inStamp())
            return stampPart(value);
        return scalar(static_cast<qint64>(value));
    }
    bool number_unsigned(json::number_unsigned_t value)
    {
        if (inStamp()) {
            if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                throw std::runtime_error("time stamp out of range");
            return stampPart(std::int64_t(value));
        }
        if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw std::runtime_error("integer out of range");
        return scalar(static_cast<qint64>(value));
    }
    bool number_float(json::number_float_t value, const std::string&) { return scalar(value); }
    bool string(std::string& text)
    {
        if (Frame* tagged = awaitingContent(); tagged && tagged->tag == "d") {
            if (text == "nan")
                return contentOf(*tagged, std::numeric_limits<double>::quiet_NaN());
            if (text == "inf" || text == "-inf")
                return contentOf(*tagged, text == "inf" ? std::numeric_limits<double>::infinity()
                                                         : -std::numeric_limits<double>::infinity());
        }
        return scalar(QString::fromStdString(text));
    }
    bool binary(json::binary_t&) { throw std::runtime_error("unexpected JSON value"); }

    bool start_object(std::size_t)
    {
        if (inStamp())
            throw std::runtime_error("time stamp out of range");
        // A map's tag is followed by the object of its fields, which is no value of its own.
        if (Frame* tagged = awaitingContent()) {
            if (tagged->tag != "m")
                throw std::runtime_error("unknown tag " + tagged->tag);
            frames.push_back(Frame{Frame::Kind::map, tagged->depth});
            return true;
        }
        frames.push_back(Frame{Frame::Kind::tagged, valueDepth()});
        return true;
    }
    bool key(std::string& key)
    {
        Frame& top = frames.back();
        if (top.kind == Frame::Kind::map) {
            top.key = QString::fromStdString(key);
            return true;
        }
        // A tagged object has exactly one member.
        if (top.tagged)
            throw std::runtime_error("untagged object");
        top.tagged = true;
        top.tag = key;
        return true;
    }
    bool end_object()
    {
        Frame done = std::move(frames.back());
        frames.pop_back();
        if (done.kind == Frame::Kind::map)
            return contentOf(frames.back(), std::move(done.map));
        if (!done.content)
            throw std::runtime_error("untagged object");
        return place(std::move(*done.content));
    }
    bool start_array(std::size_t)
    {
        if (inStamp())
            throw std::runtime_error("time stamp out of range");
        if (Frame* tagged = awaitingContent()) {
            if (tagged->tag != "ts")
                throw std::runtime_error("unknown tag " + tagged->tag);
            frames.push_back(Frame{Frame::Kind::stamp, tagged->depth});
            return true;
        }
        frames.push_back(Frame{Frame::Kind::list, valueDepth()});
        return true;
    }
    bool end_array()
    {
        Frame done = std::move(frames.back());
        frames.pop_back();
        if (done.kind == Frame::Kind::list)
            return place(std::move(done.list));
        // Stored time stamps are normalised and in range; anything else is damage.
        if (done.stampParts != 2 || done.stamp[0] < Timestamp::minSeconds || done.stamp[0] > Timestamp::maxSeconds
            || done.stamp[1] < 0 || done.stamp[1] > 999'999'999)
            throw std::runtime_error("time stamp out of range");
        return contentOf(frames.back(), Timestamp(done.stamp[0], done.stamp[1]));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        throw std::runtime_error(error.what());
    }

private:
    struct Frame {
        enum class Kind { tagged, map, list, stamp } kind;
        // How many lists and maps are around the value this frame builds.
        int depth = 0;
        // A tagged object: its one member's tag, and the value that member spells.
        bool tagged = false;
        std::string tag;
        std::optional<Value> content;
        // A map's fields and the key of the one being read; a list's elements.
        ValueMap map;
        QString key;
        ValueList list;
        // A time stamp's seconds and nanoseconds.
        std::int64_t stamp[2] = {0, 0};
        int stampParts = 0;
    };

    bool inStamp() const { return !frames.empty() && frames.back().kind == Frame::Kind::stamp; }

    bool stampPart(std::int64_t part)
    {
        Frame& stamp = frames.back();
        if (stamp.stampParts == 2)
            throw std::runtime_error("time stamp out of range");
        stamp.stamp[stamp.stampParts++] = part;
        return true;
    }

    // The tagged object whose one member's value is read next, if that is what comes.
    Frame* awaitingContent()
    {
        if (frames.empty())
            return nullptr;
        Frame& top = frames.back();
        return top.kind == Frame::Kind::tagged && top.tagged && !top.content ? &top : nullptr;
    }

    // The depth of a value read next, refused past the cap.
    int valueDepth() const
    {
        const int depth = frames.empty() ? 0 : frames.back().depth + 1;
        if (depth > maxValueDepth)
            throw std::runtime_error("values nested too deep");
        return depth;
    }

    bool scalar(Value value)
    {
        if (inStamp())
            throw std::runtime_error("time stamp out of range");
        if (const Frame* tagged = awaitingContent())
            throw std::runtime_error("unknown tag " + tagged->tag);
        valueDepth();
        return place(std::move(value));
    }

    bool contentOf(Frame& tagged, Value value)
    {
        tagged.content = std::move(value);
        return true;
    }

    // A finished value into the map or list around it, or as the whole document.
    bool place(Value value)
    {
        if (frames.empty()) {
            root = std::move(value);
            return true;
        }
        Frame& top = frames.back();
        if (top.kind == Frame::Kind::map)
            top.map.insert(top.key, std::move(value));
        else
            top.list.append(std::move(value));
        return true;
    }

    std::vector<Frame> frames;
    Value root;
};

}  // namespace

void encodeDocument(const ValueMap& fields, std::string& out)
{
    out.resize(7 + mostBytes(fields));
    Encoder encoder(out.data());
    encoder.put(R"({"m":)");
    encoder.map(fields);
    encoder.put('}');
    Q_ASSERT(encoder.cursor <= out.data() + out.size());
    out.resize(size_t(encoder.cursor - out.data()));
}

std::string encodeDocument(const ValueMap& fields)
{
    std::string text;
    encodeDocument(fields, text);
    return text;
}

ValueMap decodeDocument(const std::string& stored)
{
    // The parser keeps its own stack, and so does the decoder: deep nesting recurses nowhere.
    Decoder decoder;
    json::sax_parse(stored, &decoder);  // a damaged text throws, a std::exception
    return decoder.document();
}

}  // namespace cloud
