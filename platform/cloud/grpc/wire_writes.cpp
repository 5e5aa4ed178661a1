#include "platform/cloud/grpc/wire_writes.h"

#include "platform/cloud/documents.h"
#include "platform/cloud/paths.h"

namespace cloud::wire {

namespace {

using Transform = std::pair<QStringList, Value>;

// As in the database itself.
constexpr int maximumFieldTransforms = 500;

// Puts `value` at the field path `names`, making the maps on the way. A loop rather than a
// recursion: the path may come from a request.
void insertAt(ValueMap& fields, const QStringList& names, const Value& value)
{
    // The maps along the path, outermost first; each is changed and put back into the one
    // before it from the innermost out.
    QList<ValueMap> maps{fields};
    maps.reserve(names.size());
    for (qsizetype i = 0; i + 1 < names.size(); ++i)
        maps.append(maps.last().value(names[i]).toMap());
    Value inner = value;
    for (qsizetype i = names.size() - 1; i > 0; --i) {
        maps[i].insert(names[i], inner);
        inner = Value(maps[i]);
    }
    maps[0].insert(names[0], inner);
    fields = maps[0];
}

// `data` without its sentinels, which go to `transforms`; with `leaves`, the paths of the
// fields it sets (an empty map is a field of its own).
ValueMap withoutSentinels(const ValueMap& data, const QStringList& prefix, QList<Transform>& transforms,
                          QList<QStringList>* leaves)
{
    ValueMap out;
    for (auto i = data.cbegin(); i != data.cend(); ++i) {
        const QStringList path = prefix + QStringList{i.key()};
        if (i->isSentinel()) {
            transforms.append({path, *i});
        } else if (i->isMap() && !i->toMap().isEmpty()) {
            const ValueMap inner = withoutSentinels(i->toMap(), path, transforms, leaves);
            if (!inner.isEmpty() || !leaves)
                out.insert(i.key(), inner);
        } else {
            out.insert(i.key(), *i);
            if (leaves)
                leaves->append(path);
        }
    }
    return out;
}

void transformToWire(const Transform& transform, v1::DocumentTransform::FieldTransform* out)
{
    out->set_field_path(fieldPathToWire(transform.first));
    if (transform.second.type() == Value::Type::ServerTimestamp) {
        out->set_set_to_server_value(v1::DocumentTransform::FieldTransform::REQUEST_TIME);
        return;
    }
    auto* elements = out->mutable_append_missing_elements();
    for (const Value& element : transform.second.toList())
        *elements->add_values() = toWire(element);
}

QString dottedKey(const QStringList& names)
{
    for (const QString& name : names) {
        if (name.contains(u'.'))
            throw MalformedMessage(QStringLiteral("a field name containing a dot in an update"));
    }
    return names.join(u'.');
}

}  // namespace

v1::Write writeToWire(const DatabaseNames& names, const Write& write)
{
    v1::Write out;
    auto* document = out.mutable_update();
    document->set_name(names.documentName(write.document.pathSegments()));
    QList<Transform> transforms;
    if (write.kind == Write::Kind::Set) {
        QList<QStringList> leaves;
        const ValueMap fields = withoutSentinels(write.data, {}, transforms, write.merge ? &leaves : nullptr);
        fieldsToWire(fields, document->mutable_fields());
        if (write.merge) {
            auto* mask = out.mutable_update_mask();
            for (const QStringList& leaf : std::as_const(leaves))
                mask->add_field_paths(fieldPathToWire(leaf));
        }
    } else {
        ValueMap fields;
        auto* mask = out.mutable_update_mask();
        for (auto i = write.data.cbegin(); i != write.data.cend(); ++i) {
            const QStringList path = splitFieldPath(i.key());
            if (i->isSentinel()) {
                transforms.append({path, *i});
                continue;
            }
            const Value value = i->isMap() ? Value(withoutSentinels(i->toMap(), path, transforms, nullptr)) : *i;
            insertAt(fields, path, value);
            mask->add_field_paths(fieldPathToWire(path));
        }
        fieldsToWire(fields, document->mutable_fields());
        out.mutable_current_document()->set_exists(true);
    }
    for (const Transform& transform : std::as_const(transforms))
        transformToWire(transform, out.add_update_transforms());
    return out;
}

Write writeFromWire(Documents& store, const DatabaseNames& names, const v1::Write& wire)
{
    if (!wire.has_update())
        throw MalformedMessage(QStringLiteral("only writes that set or update a document are offered"));
    const std::size_t size = wire.update().ByteSizeLong();
    if (size > maximumDocumentBytes)
        throw MalformedMessage(QStringLiteral("A document cannot be written because its size (%1 bytes) exceeds the "
                                              "maximum allowed size of %2 bytes.")
                                   .arg(size)
                                   .arg(maximumDocumentBytes));
    if (wire.update_transforms_size() > maximumFieldTransforms)
        throw MalformedMessage(QStringLiteral("A document may have at most %1 field transforms in one write.")
                                   .arg(maximumFieldTransforms));
    Write write;
    try {
        write.document = DocumentReference(&store, names.documentPath(wire.update().name()));
    } catch (const CloudError& error) {
        throw MalformedMessage(error.message());
    }
    const ValueMap fields = fieldsFromWire(wire.update().fields());

    QList<Transform> transforms;
    for (const auto& transform : wire.update_transforms()) {
        const QStringList path = fieldPathFromWire(transform.field_path());
        if (transform.set_to_server_value() == v1::DocumentTransform::FieldTransform::REQUEST_TIME) {
            transforms.append({path, Value::serverTimestamp()});
        } else if (transform.has_append_missing_elements()) {
            // The elements go into a list at the end of the path.
            ValueList elements;
            for (const v1::Value& element : transform.append_missing_elements().values())
                elements.append(fromWire(element, int(path.size())));
            transforms.append({path, Value::arrayUnion(elements)});
        } else {
            throw MalformedMessage(QStringLiteral("a field transform this service does not offer"));
        }
    }

    const bool mustExist = wire.has_current_document();
    if (mustExist && !(wire.current_document().has_exists() && wire.current_document().exists()))
        throw MalformedMessage(QStringLiteral("a precondition this service does not offer"));
    if (!wire.has_update_mask()) {
        if (mustExist)
            throw MalformedMessage(QStringLiteral("a precondition this service does not offer"));
        write.kind = Write::Kind::Set;
        write.data = fields;
        for (const Transform& transform : std::as_const(transforms))
            insertAt(write.data, transform.first, transform.second);
        return write;
    }

    write.kind = mustExist ? Write::Kind::Update : Write::Kind::Set;
    write.merge = !mustExist;
    QList<QStringList> maskPaths;
    for (const std::string& wirePath : wire.update_mask().field_paths()) {
        const QStringList path = fieldPathFromWire(wirePath);
        const Value* value = findField(fields, path);
        if (!value)
            throw MalformedMessage(QStringLiteral("deleting fields is not offered"));
        maskPaths.append(path);
        if (mustExist)
            write.data.insert(dottedKey(path), *value);
        else
            insertAt(write.data, path, *value);
    }
    for (const Transform& transform : std::as_const(transforms)) {
        if (!mustExist) {
            insertAt(write.data, transform.first, transform.second);
            continue;
        }
        // A transform inside a field the update replaces goes into that field's new value.
        const auto outer = std::find_if(maskPaths.cbegin(), maskPaths.cend(), [&](const QStringList& path) {
            return path.size() < transform.first.size() && transform.first.first(path.size()) == path;
        });
        if (outer == maskPaths.cend()) {
            write.data.insert(dottedKey(transform.first), transform.second);
            continue;
        }
        const QString key = dottedKey(*outer);
        ValueMap inner = write.data.value(key).toMap();
        insertAt(inner, transform.first.mid(outer->size()), transform.second);
        write.data.insert(key, inner);
    }
    return write;
}

}  // namespace cloud::wire
