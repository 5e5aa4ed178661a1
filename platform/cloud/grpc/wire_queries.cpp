/*
 * Translates queries of the program's layer into the protocol's structured queries and back.
 * queryToWire() writes out the collection, filters, order and limit; queryFromWire() rebuilds a
 * query step by step through the layer's own builder calls, so their checks apply to what came
 * over the wire. Parts the layer cannot express are refused rather than ignored, because dropping
 * one would answer a different question. Field names are dotted paths in the layer and quoted
 * paths on the wire, so they are converted in both directions.
 */
#include "platform/cloud/grpc/wire_queries.h"

#include "platform/cloud/documents.h"

namespace cloud::wire {

namespace {

// The protocol's name for the document's own name when it is used as a sort field.
constexpr auto documentIdField = "__name__";

v1::StructuredQuery::FieldFilter::Operator operatorToWire(Query::Operator op)
{
    switch (op) {
    case Query::Operator::Equal:
        return v1::StructuredQuery::FieldFilter::EQUAL;
    case Query::Operator::ArrayContains:
        return v1::StructuredQuery::FieldFilter::ARRAY_CONTAINS;
    case Query::Operator::LessThan:
        return v1::StructuredQuery::FieldFilter::LESS_THAN;
    }
    // Reached only by a value that is none of the listed operators; without a default case,
    // compilers can warn when an operator is added and not handled here.
    return v1::StructuredQuery::FieldFilter::OPERATOR_UNSPECIFIED;
}

v1::StructuredQuery::Direction directionToWire(Query::Direction direction)
{
    return direction == Query::Direction::Ascending ? v1::StructuredQuery::ASCENDING
                                                    : v1::StructuredQuery::DESCENDING;
}

QString dottedPath(const std::string& wirePath)
{
    // The wire path `a.b` in back-ticks is one name, while a.b without them is two. Joined with
    // dots both would read the same, so the first is refused below.
    const QStringList names = fieldPathFromWire(wirePath);
    for (const QString& name : names) {
        // The layer names fields by dotted paths, so a name holding a dot has no spelling there.
        if (name.contains(u'.'))
            throw MalformedMessage(QStringLiteral("a field name containing a dot"));
    }
    return names.join(u'.');
}

Query withFilter(const Query& query, const v1::StructuredQuery::FieldFilter& filter)
{
    const QString path = dottedPath(filter.field().field_path());
    const Value value = fromWire(filter.value());
    switch (filter.op()) {
    case v1::StructuredQuery::FieldFilter::EQUAL:
        return query.whereEqualTo(path, value);
    case v1::StructuredQuery::FieldFilter::ARRAY_CONTAINS:
        return query.whereArrayContains(path, value);
    case v1::StructuredQuery::FieldFilter::LESS_THAN:
        return query.whereLessThan(path, value);
    default:
        // Takes in an unset operator as well as those the layer lacks, such as GREATER_THAN.
        throw MalformedMessage(QStringLiteral("a filter operator this service does not offer"));
    }
}

}  // namespace

WireQuery queryToWire(const DatabaseNames& names, const Query& query)
{
    WireQuery out;
    const QStringList collection = query.collectionPathSegments();
    // For rooms/a/messages the parent is the document rooms/a and the collection id is messages;
    // for rooms alone the parent is the documents root. The path must have at least one segment.
    out.parent = names.documentName(collection.first(collection.size() - 1));
    out.query.add_from()->set_collection_id(collection.last().toStdString());

    std::vector<v1::StructuredQuery::Filter> filters;
    for (const Query::Filter& filter : query.filters()) {
        v1::StructuredQuery::Filter wireFilter;
        auto* field = wireFilter.mutable_field_filter();
        // The split comes first so that names are quoted one by one; quoting the whole dotted path
        // would turn it into a single name.
        field->mutable_field()->set_field_path(fieldPathToWire(filter.fieldPath.split(u'.')));
        field->set_op(operatorToWire(filter.op));
        *field->mutable_value() = toWire(filter.value);
        filters.push_back(std::move(wireFilter));
    }
    // One filter is sent bare, two or more are wrapped in an AND, and with none `where` stays
    // unset. queryFromWire() reads all three forms.
    if (filters.size() == 1) {
        *out.query.mutable_where() = std::move(filters.front());
    } else if (filters.size() > 1) {
        auto* composite = out.query.mutable_where()->mutable_composite_filter();
        composite->set_op(v1::StructuredQuery::CompositeFilter::AND);
        for (auto& filter : filters)
            *composite->add_filters() = std::move(filter);
    }
    // At most one order is sent; the tie-break by document id is not spelled out, and the reading
    // side accepts its absence.
    if (const auto order = query.effectiveOrder()) {
        auto* wireOrder = out.query.add_order_by();
        wireOrder->mutable_field()->set_field_path(fieldPathToWire(order->fieldPath.split(u'.')));
        wireOrder->set_direction(directionToWire(order->direction));
    }
    if (const auto limit = query.limitCount())
        out.query.mutable_limit()->set_value(*limit);
    return out;
}

Query queryFromWire(Documents& store, const DatabaseNames& names, const std::string& parent,
                    const v1::StructuredQuery& wire)
{
    if (wire.from_size() != 1 || wire.from(0).all_descendants())
        throw MalformedMessage(QStringLiteral("a query must read exactly one collection"));
    // The offset is a plain number, so an offset of 0 cannot be told from an absent one and
    // passes.
    if (wire.has_select() || wire.has_start_at() || wire.has_end_at() || wire.offset() != 0
        || wire.has_find_nearest())
        throw MalformedMessage(QStringLiteral("a query with parts this service does not offer"));
    // The parent may be the documents root, which gives an empty path: with collection id rooms
    // the result is the top-level collection rooms. Below rooms/a, the id messages gives
    // rooms/a/messages.
    QStringList collection = names.parentPath(parent);
    collection.append(QString::fromStdString(wire.from(0).collection_id()));
    // A CloudError from the calls below is about what the wire asked for, so it leaves as
    // MalformedMessage.
    try {
        Query query = CollectionReference(&store, collection);
        if (wire.has_where()) {
            const auto& where = wire.where();
            if (where.has_field_filter()) {
                query = withFilter(query, where.field_filter());
            } else if (where.has_composite_filter()
                       && where.composite_filter().op() == v1::StructuredQuery::CompositeFilter::AND) {
                // An AND of no filters adds nothing. Its members must be field filters; a
                // composite inside a composite is refused, and so is an OR, in the branch below.
                for (const auto& filter : where.composite_filter().filters()) {
                    if (!filter.has_field_filter())
                        throw MalformedMessage(QStringLiteral("a nested filter this service does not offer"));
                    query = withFilter(query, filter.field_filter());
                }
            } else {
                throw MalformedMessage(QStringLiteral("a filter this service does not offer"));
            }
        }
        for (int i = 0; i < wire.order_by_size(); ++i) {
            const auto& order = wire.order_by(i);
            // An unspecified direction counts as ascending.
            const auto direction = order.direction() == v1::StructuredQuery::DESCENDING ? Query::Direction::Descending
                                                                                        : Query::Direction::Ascending;
            // Clients spell out the tie-break by document id that every order has anyway.
            if (order.field().field_path() == documentIdField && i == wire.order_by_size() - 1) {
                // The entry is dropped when it runs the same way as the order before it, or
                // ascending where there is none. If the query so far is ordered by age descending,
                // a closing __name__ descending is dropped, while __name__ ascending goes on to
                // orderBy() like any other field.
                const auto effective = query.effectiveOrder();
                if (!effective ? direction == Query::Direction::Ascending : effective->direction == direction)
                    continue;
            }
            query = query.orderBy(dottedPath(order.field().field_path()), direction);
        }
        // The limit is a message of its own, so a limit of 0 differs from no limit and is handed
        // to limit() as sent.
        if (wire.has_limit())
            query = query.limit(wire.limit().value());
        return query;
    } catch (const CloudError& error) {
        throw MalformedMessage(error.message());
    }
}

}  // namespace cloud::wire
