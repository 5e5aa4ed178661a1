#pragma once

#include "platform/cloud/documents_wire.h"

namespace documents_wire {

// The wire over the gRPC client and the local service's gRPC server.
const cloud::DocumentsWire& entry();

}  // namespace documents_wire
