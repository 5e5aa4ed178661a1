#include "app/room/room_protocol.h"

#include "platform/system/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

double packedCoordinate(double value)
{
    if (!(value > 0))  // also NaN
        return 0;
    if (value >= 1)
        return 1;
    return std::round(value * 10'000) / 10'000;  // std::round takes halves away from zero
}

// A JSON writer that keeps keys in the order they are written (QJsonDocument sorts them).
class JsonWriter {
public:
    QByteArray take() { return std::move(out); }
    bool ok() const { return finite; }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    void key(const char* name)
    {
        separate();
        out += '"';
        out += name;
        out += "\":";
        afterKey = true;
    }

    void string(const QString& text)
    {
        separate();
        out += '"';
        const QByteArray utf8 = text.toUtf8();
        for (const char c : utf8) {
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hexDigit(byte >> 4);
                    out += hexDigit(byte & 0xF);
                } else {
                    out += c;
                }
            }
        }
        out += '"';
    }

    void number(double value)
    {
        separate();
        if (!std::isfinite(value)) {
            finite = false;
            out += '0';
            return;
        }
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    }

    void integer(qint64 value)
    {
        separate();
        out += QByteArray::number(value);
    }

    void boolean(bool value)
    {
        separate();
        out += value ? "true" : "false";
    }

private:
    static char hexDigit(int value) { return "0123456789abcdef"[value]; }

    void open(char bracket)
    {
        separate();
        out += bracket;
        first = true;
    }
    void close(char bracket)
    {
        out += bracket;
        first = false;
    }
    // A comma before every element but the first of its container; none right after a key.
    void separate()
    {
        if (afterKey)
            afterKey = false;
        else if (!first)
            out += ',';
        first = false;
    }

    QByteArray out;
    bool first = true;
    bool afterKey = false;
    bool finite = true;
};

void writePoints(JsonWriter& json, const QList<StrokePoint>& points)
{
    json.key("pts");
    json.beginArray();
    for (const StrokePoint& point : points) {
        json.beginArray();
        json.number(point.x);
        json.number(point.y);
        json.endArray();
    }
    json.endArray();
}

// The fields of a stroke start, shared by "annot.begin" and the strokes of "annot.sync".
void writeStroke(JsonWriter& json, const AnnotBeginMsg& stroke)
{
    json.key("id");
    json.string(stroke.id);
    json.key("color");
    json.string(stroke.color);
    json.key("w");
    json.number(stroke.width);
    writePoints(json, stroke.points);
}

struct FieldWriter {
    JsonWriter& json;

    void operator()(const ChatMsg& message) const
    {
        json.key("id");
        json.string(message.id);
        json.key("text");
        json.string(message.text);
        json.key("at");
        json.integer(message.at);
    }
    void operator()(const HandMsg& message) const
    {
        json.key("raised");
        json.boolean(message.raised);
    }
    void operator()(const AnnotBeginMsg& message) const { writeStroke(json, message); }
    void operator()(const AnnotAppendMsg& message) const
    {
        json.key("id");
        json.string(message.id);
        writePoints(json, message.points);
    }
    void operator()(const AnnotEndMsg& message) const
    {
        json.key("id");
        json.string(message.id);
    }
    void operator()(const AnnotClearMsg&) const {}
    void operator()(const AnnotSyncMsg& message) const
    {
        json.key("strokes");
        json.beginArray();
        for (const AnnotBeginMsg& stroke : message.strokes) {
            json.beginObject();
            writeStroke(json, stroke);
            json.endObject();
        }
        json.endArray();
    }
};

QString textOf(const QJsonObject& object, QLatin1StringView key)
{
    return object.value(key).toString();
}

AnnotBeginMsg strokeFrom(const QJsonObject& object)
{
    AnnotBeginMsg stroke;
    stroke.id = textOf(object, QLatin1StringView("id"));
    stroke.color = textOf(object, QLatin1StringView("color"));
    const QJsonValue width = object.value(QLatin1StringView("w"));
    if (width.isDouble())
        stroke.width = width.toDouble();
    stroke.points = StrokePoint::listFrom(object.value(QLatin1StringView("pts")));
    return stroke;
}

// "at" truncated toward zero; the receiver's time when it is not a number or lies beyond
// the 64-bit range, as for any other field that cannot be read. None when it is not finite.
std::optional<qint64> timeFrom(const QJsonValue& value)
{
    const qint64 receiverTime = platform::clock().now().toMSecsSinceEpoch();
    if (!value.isDouble())
        return receiverTime;
    const double at = value.toDouble();
    if (!std::isfinite(at))
        return std::nullopt;
    constexpr double limit = 0x1p63;
    if (at >= limit || at <= -limit)
        return receiverTime;
    return static_cast<qint64>(at);
}

template <typename Message>
bool hasType(const QString& type)
{
    return type == QLatin1StringView(Message::type);
}

}  // namespace

StrokePoint StrokePoint::packed(double x, double y)
{
    return {packedCoordinate(x), packedCoordinate(y)};
}

std::optional<StrokePoint> StrokePoint::fromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray pair = value.toArray();
    if (pair.size() < 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble())
        return std::nullopt;
    return StrokePoint{pair.at(0).toDouble(), pair.at(1).toDouble()};
}

QList<StrokePoint> StrokePoint::listFrom(const QJsonValue& value)
{
    QList<StrokePoint> points;
    const QJsonArray elements = value.toArray();
    points.reserve(elements.size());
    for (const QJsonValue& element : elements) {
        if (const auto point = fromJson(element))
            points.append(*point);
    }
    return points;
}

QString cutChatText(const QString& text)
{
    if (text.size() <= maxChatTextUnits)
        return text;
    QString cut = text.left(maxChatTextUnits);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

std::optional<QByteArray> encodeRoomMsg(const RoomMsg& message)
{
    JsonWriter json;
    json.beginObject();
    json.key("t");
    json.string(QString::fromLatin1(std::visit([](const auto& m) { return std::decay_t<decltype(m)>::type; }, message)));
    std::visit(FieldWriter{json}, message);
    json.endObject();
    if (!json.ok())
        return std::nullopt;
    return json.take();
}

std::optional<RoomMsg> decodeRoomMsg(const QByteArray& packet)
{
    // The parser refuses malformed UTF-8 (overlong forms and encoded surrogates included),
    // so a packet that is not strict UTF-8 never parses.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(packet, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue typeValue = object.value(QLatin1StringView("t"));
    if (!typeValue.isString())
        return std::nullopt;
    const QString type = typeValue.toString();

    if (hasType<ChatMsg>(type)) {
        const std::optional<qint64> at = timeFrom(object.value(QLatin1StringView("at")));
        if (!at)
            return std::nullopt;
        return ChatMsg{textOf(object, QLatin1StringView("id")), cutChatText(textOf(object, QLatin1StringView("text"))),
                       *at};
    }
    if (hasType<HandMsg>(type))
        return HandMsg{object.value(QLatin1StringView("raised")) == QJsonValue(true)};
    if (hasType<AnnotBeginMsg>(type))
        return strokeFrom(object);
    if (hasType<AnnotAppendMsg>(type))
        return AnnotAppendMsg{textOf(object, QLatin1StringView("id")),
                              StrokePoint::listFrom(object.value(QLatin1StringView("pts")))};
    if (hasType<AnnotEndMsg>(type))
        return AnnotEndMsg{textOf(object, QLatin1StringView("id"))};
    if (hasType<AnnotClearMsg>(type))
        return AnnotClearMsg{};
    if (hasType<AnnotSyncMsg>(type)) {
        AnnotSyncMsg sync;
        for (const QJsonValue& element : object.value(QLatin1StringView("strokes")).toArray()) {
            if (element.isObject())
                sync.strokes.append(strokeFrom(element.toObject()));
        }
        return sync;
    }
    return std::nullopt;
}

bool isTutorMetadata(const QString& metadata)
{
    if (metadata.isEmpty())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(metadata.toUtf8());
    return document.isObject() && document.object().value(QLatin1StringView("role")) == QJsonValue(QStringLiteral("tutor"));
}
