#include "platform/cloud/embedded/document_codec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace cloud {

namespace {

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

// Reads the stored text straight into values, in one pass over its bytes: a first screen
// decodes hundreds of documents (a calendar's lessons), and a general JSON parser's events
// (each key and string copied into a std::string first, then into a QString) took about
// fifteen times what the leveldb read of the same bytes took. The text is held to JSON's
// grammar and to the stored form's tags all the same, so damage is refused, not guessed at.
// Nesting is capped before each level is entered, so the recursion is bounded.
class Reader {
public:
    Reader(std::string_view text, DocumentReader::Names& names)
        : at(text.data()), end(text.data() + text.size()), names(names)
    {
    }

    ValueMap document()
    {
        openDocument();
        ValueMap fields = map(0);
        closeTagged();
        space();
        if (at != end)
            refuse("text after the document");
        return fields;
    }

    std::optional<Value> field(const QStringList& names)
    {
        openDocument();
        return fieldIn(names, 0, 1);
    }

private:
    // A document is a tagged map: its tag, up to the object of its fields.
    void openDocument()
    {
        space();
        if (!take('{'))
            refuse("not a document");
        space();
        if (tag() != Tag::map)
            refuse("not a document");
    }

    enum class Tag { map, stamp, number };

    [[noreturn]] static void refuse(const char* why) { throw std::runtime_error(why); }

    void space()
    {
        while (at != end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
            ++at;
    }
    bool take(char c)
    {
        if (at == end || *at != c)
            return false;
        ++at;
        return true;
    }
    void expect(char c)
    {
        space();
        if (!take(c))
            refuse("malformed stored text");
    }
    char peek()
    {
        space();
        if (at == end)
            refuse("stored text cut short");
        return *at;
    }

    // A value at `depth` (a document's fields are at 1).
    Value value(int depth)
    {
        if (depth > maxValueDepth)
            refuse("values nested too deep");
        switch (peek()) {
        case '{':
            ++at;
            return tagged(depth);
        case '[':
            ++at;
            return list(depth);
        case '"':
            return text();
        case 't':
            word("true");
            return true;
        case 'f':
            word("false");
            return false;
        case 'n':
            word("null");
            return Value();
        default:
            return number();
        }
    }

    void word(std::string_view spelled)
    {
        if (size_t(end - at) < spelled.size() || std::string_view(at, spelled.size()) != spelled)
            refuse("malformed stored text");
        at += spelled.size();
    }

    // A tagged object's one member, after its '{': what it holds is read by its tag.
    Value tagged(int depth)
    {
        Value content;
        switch (tag()) {
        case Tag::map:
            content = map(depth);
            break;
        case Tag::stamp:
            content = stamp();
            break;
        case Tag::number:
            content = spelledDouble();
            break;
        }
        closeTagged();
        return content;
    }

    // The tag and its ':'. Tags are plain ASCII, compared as the bytes they are.
    Tag tag()
    {
        space();
        const std::string_view name = plainString();
        expect(':');
        if (name == "m")
            return Tag::map;
        if (name == "ts")
            return Tag::stamp;
        if (name == "d")
            return Tag::number;
        refuse("unknown tag");
    }

    // A tagged object has exactly one member.
    void closeTagged()
    {
        if (peek() != '}')
            refuse("untagged object");
        ++at;
    }

    static bool isPlain(char c)
    {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && plain[byte];
    }

    // For the string whose opening quote is next: its closing quote when every byte before
    // it is plain ASCII, else none.
    const char* plainClose() const
    {
        const char* close = at + 1;
        while (close != end && isPlain(*close))
            ++close;
        return close != end && *close == '"' ? close : nullptr;
    }

    // A string whose bytes are plain ASCII with no escape, as they are.
    std::string_view plainString()
    {
        if (!take('"'))
            refuse("malformed stored text");
        const char* first = at;
        while (at != end && isPlain(*at))
            ++at;
        if (at == end)
            refuse("stored text cut short");
        if (*at != '"')
            refuse("malformed stored text");
        return std::string_view(first, size_t(at++ - first));
    }

    // A map's object, its fields at one deeper than the map. Our own texts list the keys in
    // the map's order, so each goes in at the end without a search; a key twice keeps the
    // last, as JSON readers do.
    ValueMap map(int depth)
    {
        expect('{');
        std::map<QString, Value> fields;
        if (peek() == '}') {
            ++at;
            return ValueMap(std::move(fields));
        }
        do {
            if (peek() != '"')
                refuse("malformed stored text");
            QString key = name();
            expect(':');
            Value field = value(depth + 1);
            if (fields.empty() || before(fields.crbegin()->first, key))
                fields.emplace_hint(fields.cend(), std::move(key), std::move(field));
            else
                fields.insert_or_assign(std::move(key), std::move(field));
            space();
        } while (take(','));
        expect('}');
        return ValueMap(std::move(fields));
    }

    // In the map's object that comes next, the value under names[index], the map's fields
    // being at `depth`. Every key is looked at, so a key twice gives its last value, as a
    // whole read does.
    std::optional<Value> fieldIn(const QStringList& names, qsizetype index, int depth)
    {
        expect('{');
        std::optional<Value> found;
        if (peek() == '}') {
            ++at;
            return found;
        }
        do {
            if (peek() != '"')
                refuse("malformed stored text");
            const bool wanted = keyIs(names[index]);
            expect(':');
            if (!wanted)
                skip(depth);
            else if (index + 1 == names.size())
                found = value(depth);
            else
                found = nestedField(names, index + 1, depth);
            space();
        } while (take(','));
        expect('}');
        return found;
    }

    // The rest of a field path inside the value that comes next: none unless it is a map.
    std::optional<Value> nestedField(const QStringList& names, qsizetype index, int depth)
    {
        if (depth > maxValueDepth)
            refuse("values nested too deep");
        const char* const start = at;
        if (peek() == '{') {
            ++at;
            space();
            if (peek() == '"' && tag() == Tag::map) {
                std::optional<Value> found = fieldIn(names, index, depth + 1);
                closeTagged();
                return found;
            }
        }
        at = start;
        skip(depth);
        return std::nullopt;
    }

    bool keyIs(const QString& wanted)
    {
        const char* const first = at + 1;
        const char* const close = plainClose();
        if (!close)
            return text() == wanted;
        at = close + 1;
        return wanted.size() == close - first && std::equal(first, close, wanted.utf16());
    }

    // Steps over the value that comes next, counting brackets and stepping over texts, with
    // nothing built or checked beyond that; nesting is capped as in a whole read (a map's
    // tag and its fields are two levels here).
    void skip(int depth)
    {
        int nesting = 0;
        space();
        for (;;) {
            if (at == end)
                refuse("stored text cut short");
            switch (*at) {
            case '"':
                skipText();
                if (nesting == 0)
                    return;
                continue;
            case '{':
            case '[':
                if (depth + ++nesting > 2 * maxValueDepth + 1)
                    refuse("values nested too deep");
                break;
            case '}':
            case ']':
                if (nesting == 0)
                    return;
                if (--nesting == 0) {
                    ++at;
                    return;
                }
                break;
            case ',':
                if (nesting == 0)
                    return;
                break;
            default:
                break;
            }
            ++at;
        }
    }

    void skipText()
    {
        ++at;  // the opening quote
        skipPlainWords();
        for (; at != end && *at != '"'; ++at) {
            if (*at == '\\' && ++at == end)
                break;
        }
        if (at == end)
            refuse("stored text cut short");
        ++at;
    }

    Value list(int depth)
    {
        ValueList elements;
        if (peek() == ']') {
            ++at;
            return elements;
        }
        do
            elements.append(value(depth + 1));
        while (space(), take(','));
        expect(']');
        return elements;
    }

    // Stored time stamps are normalised and in range; anything else is damage.
    Timestamp stamp()
    {
        expect('[');
        space();
        const std::int64_t seconds = integer();
        expect(',');
        space();
        const std::int64_t nanoseconds = integer();
        expect(']');
        if (seconds < Timestamp::minSeconds || seconds > Timestamp::maxSeconds || nanoseconds < 0
            || nanoseconds > 999'999'999)
            refuse("time stamp out of range");
        return Timestamp(seconds, nanoseconds);
    }

    // The doubles JSON cannot spell.
    double spelledDouble()
    {
        space();
        const std::string_view name = plainString();
        if (name == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        if (name == "inf")
            return std::numeric_limits<double>::infinity();
        if (name == "-inf")
            return -std::numeric_limits<double>::infinity();
        refuse("unknown tag");
    }

    // JSON's number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?; an integer without a
    // fraction or exponent, a double with one.
    Value number()
    {
        const char* first = at;
        take('-');
        if (take('0')) {
        } else if (!digits()) {
            refuse("malformed stored text");
        }
        bool whole = true;
        if (take('.')) {
            whole = false;
            if (!digits())
                refuse("malformed stored text");
        }
        if (take('e') || take('E')) {
            whole = false;
            if (!take('+'))
                take('-');
            if (!digits())
                refuse("malformed stored text");
        }
        if (whole) {
            std::int64_t integer = 0;
            const auto read = std::from_chars(first, at, integer);
            if (read.ec != std::errc() || read.ptr != at)
                refuse("integer out of range");
            return qint64(integer);
        }
        double d = 0;
        const auto read = std::from_chars(first, at, d);
        if (read.ec != std::errc() || read.ptr != at)
            refuse("double out of range");
        return d;
    }

    bool digits()
    {
        const char* first = at;
        while (at != end && *at >= '0' && *at <= '9')
            ++at;
        return at != first;
    }

    // A time stamp's part: a whole number in 64 bits.
    std::int64_t integer()
    {
        const Value part = number();
        if (!part.isInteger())
            refuse("time stamp out of range");
        return part.toInteger();
    }

    // Steps over whole words of eight plain ASCII bytes (no control character, quote or
    // backslash): most of a document's text is such bytes, looked at one by one otherwise.
    void skipPlainWords()
    {
        constexpr std::uint64_t ones = 0x0101010101010101;
        constexpr std::uint64_t highs = 0x8080808080808080;
        const auto anyZero = [](std::uint64_t word) { return (word - ones) & ~word & highs; };
        while (end - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            if ((word & highs) || ((word - ones * 0x20) & ~word & highs) || anyZero(word ^ (ones * '"'))
                || anyZero(word ^ (ones * '\\')))
                return;
            at += 8;
        }
    }

    // QString's order (by UTF-16 code units), inline: keys are short, and each is compared
    // with the one before it.
    static bool before(const QString& a, const QString& b)
    {
        const char16_t* x = reinterpret_cast<const char16_t*>(a.constData());
        const char16_t* y = reinterpret_cast<const char16_t*>(b.constData());
        return std::lexicographical_compare(x, x + a.size(), y, y + b.size());
    }

    // A map's key: a plain ASCII one is taken from the names read before when it is there,
    // so that the documents read by one reader share their keys' text.
    QString name()
    {
        const char* const first = at + 1;
        const char* const close = plainClose();
        if (!close)
            return text();
        std::size_t hash = 0;
        for (const char* c = first; c != close; ++c)
            hash = hash * 31 + static_cast<unsigned char>(*c);
        QString& known = names[hash % names.size()];
        const qsizetype size = close - first;
        at = close + 1;
        if (known.size() != size || !std::equal(first, close, known.utf16()))
            known = QString::fromLatin1(first, size);
        return known;
    }

    // A JSON string as UTF-16: plain ASCII is widened as it is; escapes and UTF-8 of several
    // bytes are decoded and checked (a surrogate must be one of a pair).
    QString text()
    {
        ++at;  // the opening quote
        const char* const first = at;
        bool plain = true;
        skipPlainWords();
        for (; at != end && *at != '"'; ++at) {
            const auto byte = static_cast<unsigned char>(*at);
            if (byte < 0x20)
                refuse("control character in stored text");
            if (byte == '\\') {
                plain = false;
                if (++at == end)
                    break;
            } else if (byte >= 0x80) {
                plain = false;
            }
        }
        if (at == end)
            refuse("stored text cut short");
        const char* const close = at++;
        // No string's UTF-16 takes more units than its text takes bytes.
        QString decoded(close - first, Qt::Uninitialized);
        char16_t* const start = reinterpret_cast<char16_t*>(decoded.data());
        if (plain) {
            std::copy(first, close, start);
            return decoded;
        }
        char16_t* out = start;
        for (const char* in = first; in != close;) {
            if (*in == '\\') {
                out = escaped(++in, close, out);
                continue;
            }
            // Up to the next escape, checked and decoded as Qt does UTF-8: only the shortest
            // spelling of a character below U+110000 that is not a surrogate passes.
            const char* const run = std::find(in, close, '\\');
            const QByteArrayView bytes(in, run - in);
            if (!bytes.isValidUtf8())
                refuse("invalid UTF-8 in stored text");
            const QString part = QString::fromUtf8(bytes);
            out = std::copy(part.utf16(), part.utf16() + part.size(), out);
            in = run;
        }
        decoded.truncate(out - start);
        return decoded;
    }

    static char16_t* escaped(const char*& in, const char* close, char16_t* out)
    {
        switch (*in++) {
        case '"':
            *out++ = u'"';
            return out;
        case '\\':
            *out++ = u'\\';
            return out;
        case '/':
            *out++ = u'/';
            return out;
        case 'b':
            *out++ = u'\b';
            return out;
        case 'f':
            *out++ = u'\f';
            return out;
        case 'n':
            *out++ = u'\n';
            return out;
        case 'r':
            *out++ = u'\r';
            return out;
        case 't':
            *out++ = u'\t';
            return out;
        case 'u':
            break;
        default:
            refuse("unknown escape in stored text");
        }
        const char16_t unit = hexUnit(in, close);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            refuse("lone surrogate in stored text");
        *out++ = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (close - in < 2 || in[0] != '\\' || in[1] != 'u')
                refuse("lone surrogate in stored text");
            in += 2;
            const char16_t low = hexUnit(in, close);
            if (low < 0xDC00 || low > 0xDFFF)
                refuse("lone surrogate in stored text");
            *out++ = low;
        }
        return out;
    }

    static char16_t hexUnit(const char*& in, const char* close)
    {
        if (close - in < 4)
            refuse("malformed escape in stored text");
        unsigned unit = 0;
        for (int i = 0; i < 4; ++i, ++in) {
            const char c = *in;
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= unsigned(c - 'A' + 10);
            else
                refuse("malformed escape in stored text");
        }
        return char16_t(unit);
    }

    const char* at;
    const char* const end;
    DocumentReader::Names& names;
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

ValueMap DocumentReader::read(std::string_view stored)
{
    return Reader(stored, names).document();
}

std::optional<Value> DocumentReader::readField(std::string_view stored, const QStringList& fieldNames)
{
    return Reader(stored, names).field(fieldNames);
}

ValueMap decodeDocument(std::string_view stored)
{
    return DocumentReader().read(stored);
}

}  // namespace cloud
