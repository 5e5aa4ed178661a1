#pragma once

#include "platform/cloud/grpc/wire_values.h"
#include "platform/cloud/references.h"

#include <google/firestore/v1/query.pb.h>

namespace cloud::wire {

// A query as the protocol sends it: the parent (the documents root or a document) and the
// structured query over one collection below it.
struct WireQuery {
    std::string parent;
    v1::StructuredQuery query;
};

WireQuery queryToWire(const DatabaseNames& names, const Query& query);

// The server's reading of a query: only the filters, order and limit this program's
// layer can express. Throws MalformedMessage for anything else.
Query queryFromWire(Documents& store, const DatabaseNames& names, const std::string& parent,
                    const v1::StructuredQuery& query);

}  // namespace cloud::wire
