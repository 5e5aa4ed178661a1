#include "platform/cloud/embedded/write_application.h"

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/embedded/document_codec.h"
#include "platform/cloud/embedded/value_order.h"
#include "platform/cloud/paths.h"

#include <optional>

namespace cloud {

namespace {

[[noreturn]] void reject(const QString& why)
{
    throw CloudError(CloudError::Kind::InvalidArgument, why);
}

// The names leading to a field, kept on the stack while a write is walked: the dotted
// path or the list of names is spelled out only when an error or a server timestamp
// needs it, so that a write of plain values builds no strings.
struct FieldTrail {
    const FieldTrail* parent = nullptr;
    const QString* name = nullptr;  // none where the trail starts
    const QStringList* start = nullptr;  // the names where it starts (an update's field path)

    FieldTrail child(const QString& childName) const { return {this, &childName}; }

    QStringList names() const
    {
        QStringList names = parent ? parent->names() : start ? *start : QStringList();
        if (name)
            names.append(*name);
        return names;
    }
    QString dotted() const { return names().join(u'.'); }
};

// `depth` counts the lists and maps around the value; the document itself is at 0.
// True when the value holds a write sentinel somewhere.
bool validateValue(const Value& value, const FieldTrail& where, bool insideList, int depth)
{
    if (depth > maxValueDepth)
        reject(QStringLiteral("Values may be nested at most %1 deep (%2)").arg(maxValueDepth).arg(where.dotted()));
    switch (value.type()) {
    case Value::Type::Timestamp:
        if (!value.toTimestamp().inRange())
            reject(QStringLiteral("A time stamp lies outside the years 1 to 9999 (%1)").arg(where.dotted()));
        return false;
    case Value::Type::ServerTimestamp:
        if (insideList)
            reject(QStringLiteral("A server timestamp cannot be stored inside a list (%1)").arg(where.dotted()));
        return true;
    case Value::Type::ArrayUnion:
    case Value::Type::List: {
        if (insideList)
            reject(QStringLiteral("A list cannot be stored directly inside a list (%1)").arg(where.dotted()));
        for (const Value& element : value.listRef())
            validateValue(element, where, true, depth + 1);
        return value.type() == Value::Type::ArrayUnion;
    }
    case Value::Type::Map: {
        bool sentinels = false;
        const ValueMap& map = value.mapRef();
        for (auto i = map.cbegin(); i != map.cend(); ++i) {
            if (i.key().isEmpty())
                reject(QStringLiteral("A field name cannot be empty (%1)").arg(where.dotted()));
            sentinels = validateValue(i.value(), where.child(i.key()), false, depth + 1) || sentinels;
        }
        return sentinels;
    }
    default:
        return false;
    }
}

class Resolver {
public:
    Resolver(const Timestamp& serverTime, QList<QStringList>& serverPaths) : now(serverTime), paths(serverPaths) {}

    // `value` with its sentinels resolved; `existing` is what an array union adds to.
    Value resolve(const Value& value, const Value* existing, const FieldTrail& path)
    {
        std::optional<Value> resolved = resolveSentinels(value, existing, path);
        return resolved ? std::move(*resolved) : value;
    }

    // `data` merged into `target`: maps merge key by key, anything else replaces.
    ValueMap merge(ValueMap target, const ValueMap& data, const FieldTrail& path)
    {
        for (auto i = data.cbegin(); i != data.cend(); ++i) {
            const FieldTrail childPath = path.child(i.key());
            const auto current = target.constFind(i.key());
            const Value* existing = current == target.constEnd() ? nullptr : &current.value();
            if (i->isMap())
                target.insert(i.key(), merge(existing && existing->isMap() ? existing->toMap() : ValueMap(), i->toMap(),
                                             childPath));
            else
                target.insert(i.key(), resolve(i.value(), existing, childPath));
        }
        return target;
    }

private:
    // The same, or none when `value` holds no sentinel: it is then stored as the writer
    // gave it, shared, and a map is copied only where a sentinel in it is replaced.
    std::optional<Value> resolveSentinels(const Value& value, const Value* existing, const FieldTrail& path)
    {
        switch (value.type()) {
        case Value::Type::ServerTimestamp:
            paths.append(path.names());
            return Value(now);
        case Value::Type::ArrayUnion: {
            ValueList result = existing && existing->isList() ? existing->toList() : ValueList();
            QSet<QByteArray> present;
            for (const Value& element : std::as_const(result))
                present.insert(equalityKey(element));
            for (const Value& element : value.listRef()) {
                if (!present.contains(equalityKey(element))) {
                    present.insert(equalityKey(element));
                    result.append(element);
                }
            }
            return Value(result);
        }
        case Value::Type::Map: {
            const ValueMap& map = value.mapRef();
            std::optional<ValueMap> out;
            for (auto i = map.cbegin(); i != map.cend(); ++i) {
                std::optional<Value> resolved = resolveSentinels(i.value(), nullptr, path.child(i.key()));
                if (!resolved)
                    continue;
                if (!out)
                    out = map;
                (*out)[i.key()] = std::move(*resolved);
            }
            return out ? std::optional<Value>(Value(*out)) : std::nullopt;
        }
        default:
            return std::nullopt;
        }
    }

    Timestamp now;
    QList<QStringList>& paths;
};

ValueMap withValueAt(ValueMap map, const QStringList& names, qsizetype index, const Value& value)
{
    if (index == names.size() - 1) {
        map.insert(names[index], value);
        return map;
    }
    // The child is taken out of its place before it changes, so that it is copied only
    // where another holder (the stored document) shares it.
    ValueMap child;
    if (const auto found = map.find(names[index]); found != map.end() && found->isMap())
        child = std::exchange(*found, Value()).toMap();
    map.insert(names[index], withValueAt(std::move(child), names, index + 1, value));
    return map;
}

bool isPrefix(const QStringList& shorter, const QStringList& longer)
{
    return shorter.size() <= longer.size() && longer.first(shorter.size()) == shorter;
}

}  // namespace

AppliedWrite applySet(const std::optional<ValueMap>& existing, const ValueMap& data, bool merge,
                      const Timestamp& serverTime)
{
    const bool sentinels = validateValue(data, {}, false, 0);
    AppliedWrite applied;
    Resolver resolver(serverTime, applied.serverTimestampPaths);
    if (merge)
        applied.fields = resolver.merge(existing.value_or(ValueMap()), data, {});
    else
        applied.fields = sentinels ? resolver.resolve(data, nullptr, {}).toMap() : data;
    return applied;
}

AppliedWrite applyUpdate(const ValueMap& existing, const ValueMap& fields, const Timestamp& serverTime)
{
    if (fields.isEmpty())
        reject(QStringLiteral("An update needs at least one field"));
    QList<QStringList> paths;
    for (auto i = fields.cbegin(); i != fields.cend(); ++i) {
        paths.append(splitFieldPath(i.key()));
        validateValue(i.value(), FieldTrail{.start = &paths.last()}, false, int(paths.last().size()));
    }
    for (qsizetype a = 0; a < paths.size(); ++a) {
        for (qsizetype b = 0; b < paths.size(); ++b) {
            if (a != b && isPrefix(paths[a], paths[b]))
                reject(QStringLiteral("Field paths \"%1\" and \"%2\" overlap")
                           .arg(paths[a].join(u'.'), paths[b].join(u'.')));
        }
    }
    AppliedWrite applied;
    applied.fields = existing;
    Resolver resolver(serverTime, applied.serverTimestampPaths);
    qsizetype index = 0;
    for (auto i = fields.cbegin(); i != fields.cend(); ++i, ++index) {
        const Value resolved
            = resolver.resolve(i.value(), findField(existing, paths[index]), FieldTrail{.start = &paths[index]});
        // Handed over, not copied: a map shared with a copy would be copied whole again
        // for each field written.
        applied.fields = withValueAt(std::move(applied.fields), paths[index], 0, resolved);
    }
    return applied;
}

namespace {

ValueMap withNullAt(ValueMap fields, const QStringList& names, qsizetype index)
{
    const auto found = fields.find(names[index]);
    if (found == fields.end())
        return fields;
    if (index == names.size() - 1)
        *found = Value();
    else if (found->isMap())
        *found = withNullAt(found->toMap(), names, index + 1);
    return fields;
}

}  // namespace

ValueMap withNullAt(ValueMap fields, const QStringList& names)
{
    return withNullAt(std::move(fields), names, 0);
}

}  // namespace cloud
