#pragma once

#include "platform/cloud/grpc/wire_values.h"
#include "platform/cloud/write_batch.h"

#include <google/firestore/v1/write.pb.h>

namespace cloud::wire {

// A set becomes an update of the whole document (with a mask of every field it names when
// merging), an update becomes a masked update that requires the document to exist; server
// timestamps and array unions become field transforms.
v1::Write writeToWire(const DatabaseNames& names, const Write& write);

// The server's reading of a write: the forms above, and no deletes, other transforms or
// preconditions. Throws MalformedMessage for anything else.
Write writeFromWire(Documents& store, const DatabaseNames& names, const v1::Write& write);

}  // namespace cloud::wire
