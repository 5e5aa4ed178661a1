/*
 * Converts values, field paths, times, names and whole documents between the program's types and
 * the protocol's messages. Values nest, so toWire() and fieldsToWire() call each other, as do
 * fromWire() and fieldsFromWire(), which also carry the depth along to bound the recursion. The
 * reading functions throw MalformedMessage for what they cannot accept; the writing ones mostly
 * rely on their callers. DatabaseNames turns paths into full document names and back, while
 * CollectionDocuments does so for one collection with prefixes built once.
 */
#include "platform/cloud/grpc/wire_values.h"

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/paths.h"

namespace cloud::wire {

namespace {

QString fromUtf8(const std::string& text)
{
    // The explicit length keeps zero bytes inside the text, where a C string would end.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toUtf8(const QString& text)
{
    return text.toStdString();
}

// Decides both which names fieldPathToWire() leaves unquoted and which unquoted names
// fieldPathFromWire() accepts, so a change here affects both directions.
bool isPlainName(const QString& name)
{
    if (name.isEmpty() || name.front().isDigit())
        return false;
    for (const QChar c : name) {
        // isLetterOrNumber() holds for letters of any script, so the limit of 128 narrows it to
        // ASCII: "é" is 233 and needs quoting.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    }
    return true;
}

}  // namespace

v1::Value toWire(const Value& value)
{
    v1::Value out;
    toWire(value, &out);
    return out;
}

void toWire(const Value& value, v1::Value* out)
{
    // `out` should hold no value yet: list elements are added to those already in an array value,
    // not put in their place.
    switch (value.type()) {
    case Value::Type::Null:
        out->set_null_value(google::protobuf::NULL_VALUE);
        return;
    case Value::Type::Boolean:
        out->set_boolean_value(value.toBool());
        return;
    case Value::Type::Integer:
        out->set_integer_value(value.toInteger());
        return;
    case Value::Type::Double:
        out->set_double_value(value.toDouble());
        return;
    case Value::Type::String:
        out->set_string_value(toUtf8(value.toString()));
        return;
    case Value::Type::Timestamp:
        *out->mutable_timestamp_value() = timestampToWire(value.toTimestamp());
        return;
    case Value::Type::List: {
        // Asking for the mutable array sets the type even when there are no elements; otherwise an
        // empty list would arrive as a value without a type. The map case below relies on the
        // same.
        auto* list = out->mutable_array_value();
        const ValueList elements = value.toList();
        list->mutable_values()->Reserve(int(elements.size()));
        for (const Value& element : elements)
            toWire(element, list->add_values());
        return;
    }
    case Value::Type::Map:
        fieldsToWire(value.toMap(), out->mutable_map_value()->mutable_fields());
        return;
    // These two only tell a write what to do and have no wire form as values, so a write must take
    // them out before its fields are converted.
    case Value::Type::ServerTimestamp:
    case Value::Type::ArrayUnion:
        break;
    }
    throw CloudError(CloudError::Kind::InvalidArgument,
                     QStringLiteral("A server timestamp or array union can only be a field of a write"));
}

void fieldsToWire(const ValueMap& fields, google::protobuf::Map<std::string, v1::Value>* out)
{
    // Values are built in place inside the map. If one of them throws, the fields converted before
    // it remain in `out`.
    for (auto i = fields.cbegin(); i != fields.cend(); ++i)
        toWire(i.value(), &(*out)[toUtf8(i.key())]);
}

Value fromWire(const v1::Value& value, int depth)
{
    // Checked before the value is opened, so a deeply nested message stops the recursion one level
    // past the maximum.
    if (depth > maximumDepth)
        throw MalformedMessage(QStringLiteral("a value nests deeper than %1 levels").arg(maximumDepth));
    switch (value.value_type_case()) {
    case v1::Value::kNullValue:
        return Value();
    case v1::Value::kBooleanValue:
        return Value(value.boolean_value());
    case v1::Value::kIntegerValue:
        // The cast settles which constructor is meant, since protobuf's 64-bit integer may be a
        // different type from qint64 on some platforms.
        return Value(qint64(value.integer_value()));
    case v1::Value::kDoubleValue:
        return Value(value.double_value());
    case v1::Value::kStringValue:
        return Value(fromUtf8(value.string_value()));
    case v1::Value::kTimestampValue:
        return Value(timestampFromWire(value.timestamp_value()));
    case v1::Value::kArrayValue: {
        ValueList list;
        list.reserve(value.array_value().values_size());
        for (const v1::Value& element : value.array_value().values())
            list.append(fromWire(element, depth + 1));
        return Value(list);
    }
    case v1::Value::kMapValue:
        // The level is added here and fieldsFromWire() hands it on unchanged, so a map costs one
        // level, just like a list.
        return Value(fieldsFromWire(value.map_value().fields(), depth + 1));
    case v1::Value::kBytesValue:
    case v1::Value::kReferenceValue:
    case v1::Value::kGeoPointValue:
        throw MalformedMessage(QStringLiteral("a value of a type this program does not store (bytes, reference "
                                              "or geographical point)"));
    case v1::Value::VALUE_TYPE_NOT_SET:
        break;
    }
    throw MalformedMessage(QStringLiteral("a value without a type"));
}

ValueMap fieldsFromWire(const google::protobuf::Map<std::string, v1::Value>& fields, int depth)
{
    ValueMap out;
    for (const auto& [key, value] : fields) {
        if (key.empty())
            throw MalformedMessage(QStringLiteral("a field with an empty name"));
        out.insert(fromUtf8(key), fromWire(value, depth));
    }
    return out;
}

google::protobuf::Timestamp timestampToWire(const Timestamp& time)
{
    google::protobuf::Timestamp out;
    out.set_seconds(time.seconds());
    out.set_nanos(time.nanoseconds());
    return out;
}

Timestamp timestampFromWire(const google::protobuf::Timestamp& time)
{
    // Nanoseconds count forward even before 1970: half a second before the epoch is -1 seconds and
    // 500,000,000 nanoseconds, so a negative part is refused.
    if (time.nanos() < 0 || time.nanos() > 999'999'999)
        throw MalformedMessage(QStringLiteral("a time stamp with nanoseconds out of range"));
    // Year 1 to 9999, the range the protocol allows.
    if (time.seconds() < -62'135'596'800 || time.seconds() > 253'402'300'799)
        throw MalformedMessage(QStringLiteral("a time stamp out of range"));
    return Timestamp(time.seconds(), time.nanos());
}

std::string fieldPathToWire(const QStringList& names)
{
    QStringList parts;
    parts.reserve(names.size());
    for (const QString& name : names) {
        if (isPlainName(name)) {
            parts.append(name);
            continue;
        }
        QString quoted = name;
        // Backslashes are doubled first. In the other order, the backslash put before a back-tick
        // would be doubled as well, and the back-tick would then end the quoted name too early on
        // reading.
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'`', QStringLiteral("\\`"));
        parts.append(u'`' + quoted + u'`');
    }
    return toUtf8(parts.join(u'.'));
}

QStringList fieldPathFromWire(const std::string& path)
{
    // Measured in bytes before any decoding, so an overlong path costs no further work.
    if (path.size() > maximumFieldPathBytes)
        throw MalformedMessage(QStringLiteral("a field path longer than %1 bytes").arg(maximumFieldPathBytes));
    const QString text = fromUtf8(path);
    QStringList names;
    QString current;
    qsizetype i = 0;
    const auto bad = [&] { return MalformedMessage(QStringLiteral("an invalid field path")); };
    // The loop also runs with `i` at the very end, which is how an empty path or a trailing dot is
    // caught: "a." leaves an empty second name, which is refused. After a complete last name `i`
    // is already one past the end.
    while (i <= text.size()) {
        if (i < text.size() && text[i] == u'`') {
            ++i;
            while (true) {
                if (i >= text.size())
                    throw bad();
                // A backslash makes the next character part of the name, whatever it is; a path
                // that ends right after it is refused.
                if (text[i] == u'\\') {
                    if (i + 1 >= text.size())
                        throw bad();
                    current += text[i + 1];
                    i += 2;
                } else if (text[i] == u'`') {
                    ++i;
                    break;
                } else {
                    current += text[i++];
                }
            }
            // After the closing back-tick only a dot or the end may follow, so a quoted `a` with a
            // bare b attached is refused.
            if (i < text.size() && text[i] != u'.')
                throw bad();
        } else {
            while (i < text.size() && text[i] != u'.')
                current += text[i++];
            if (!isPlainName(current))
                throw bad();
        }
        // Only a quoted name can be empty here, since isPlainName() has already refused an empty
        // bare one.
        if (current.isEmpty())
            throw bad();
        // The exchange also empties `current` for the next name.
        names.append(std::exchange(current, {}));
        // Its last name is the field itself, the others the maps around it.
        if (names.size() > maximumDepth + 1)
            throw MalformedMessage(QStringLiteral("a field path nested deeper than %1 levels").arg(maximumDepth));
        ++i;  // the dot, or past the end
    }
    return names;
}

std::string DatabaseNames::database() const
{
    return "projects/" + toUtf8(project) + "/databases/(default)";
}

std::string DatabaseNames::documentName(const QStringList& path) const
{
    // The segments are joined unchecked. An empty path gives the documents root, which
    // queryToWire() needs as the parent of a top-level collection, and collection paths are
    // accepted too.
    std::string name = database() + "/documents";
    for (const QString& segment : path)
        name += "/" + toUtf8(segment);
    return name;
}

QStringList DatabaseNames::pathOf(const std::string& name, bool allowRoot) const
{
    const std::string root = database() + "/documents";
    if (name.compare(0, root.size(), root) != 0)
        throw MalformedMessage(QStringLiteral("a name outside the project's database"));
    if (name.size() == root.size()) {
        if (!allowRoot)
            throw MalformedMessage(QStringLiteral("a document name without a path"));
        return {};
    }
    // Having the root as a prefix is not enough: ".../documentsX/a" starts with it too. The index
    // is valid, because the name is longer than the root by now.
    if (name[root.size()] != '/')
        throw MalformedMessage(QStringLiteral("a name outside the project's database"));
    const QStringList path = fromUtf8(name.substr(root.size() + 1)).split(u'/');
    // Collections and documents alternate, so a document's path has an even number of segments:
    // rooms/a passes, rooms/a/messages does not. A name ending right after the root's slash gives
    // one empty segment and fails here as well.
    if (path.size() % 2 != 0)
        throw MalformedMessage(QStringLiteral("a name that is not a document's"));
    try {
        for (const QString& segment : path)
            validatePathSegment(segment);
    } catch (const CloudError& error) {
        throw MalformedMessage(error.message());
    }
    return path;
}

QStringList DatabaseNames::documentPath(const std::string& name) const
{
    return pathOf(name, false);
}

QStringList DatabaseNames::parentPath(const std::string& name) const
{
    return pathOf(name, true);
}

DocumentSnapshot snapshotFromWire(const DatabaseNames& names, const v1::Document& document)
{
    DocumentSnapshot snapshot;
    const QStringList path = names.documentPath(document.name());
    // last() needs a path that is not empty, which documentPath() ensures by refusing the bare
    // root.
    snapshot.id = path.last();
    snapshot.path = path.join(u'/');
    snapshot.exists = true;
    snapshot.data = fieldsFromWire(document.fields());
    return snapshot;
}

v1::Document documentToWire(const DatabaseNames& names, const QStringList& path, const ValueMap& fields)
{
    v1::Document out;
    documentToWire(names.documentName(path), fields, &out);
    return out;
}

void documentToWire(std::string name, const ValueMap& fields, v1::Document* out)
{
    // The fields are added to those `out` already has, so it should arrive empty.
    out->set_name(std::move(name));
    fieldsToWire(fields, out->mutable_fields());
}

// The closing slashes are part of both prefixes, so for the collection rooms a document below
// rooms2 does not match.
CollectionDocuments::CollectionDocuments(const DatabaseNames& names, const QStringList& collectionPath)
    : prefix(names.documentName(collectionPath) + '/'), pathPrefix(collectionPath.join(u'/') + u'/')
{
}

std::string CollectionDocuments::name(const QString& id) const
{
    return prefix + toUtf8(id);
}

DocumentSnapshot CollectionDocuments::read(const v1::Document& document) const
{
    const std::string& name = document.name();
    // Comparing against the ready prefix spares splitting the whole name for each document of a
    // result. A name no longer than the prefix has no id and is refused.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        throw MalformedMessage(QStringLiteral("a document outside the queried collection"));
    DocumentSnapshot snapshot;
    snapshot.id = QString::fromUtf8(name.data() + prefix.size(), qsizetype(name.size() - prefix.size()));
    try {
        // What follows the prefix has not been split, so it is checked here as one segment before
        // it becomes the id and the end of the path.
        validatePathSegment(snapshot.id);
    } catch (const CloudError&) {
        throw MalformedMessage(QStringLiteral("a document outside the queried collection"));
    }
    snapshot.path = pathPrefix + snapshot.id;
    snapshot.exists = true;
    snapshot.data = fieldsFromWire(document.fields());
    return snapshot;
}

}  // namespace cloud::wire
