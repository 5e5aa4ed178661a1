#pragma once

#include "platform/cloud/cloud_error.h"

#include <grpcpp/support/status.h>

namespace cloud::wire {

// A failed call as the layer reports it: invalid arguments and missing documents keep
// their kinds, everything else (refused identity, another project, a service that went
// away, a malformed answer) is a database error naming what happened.
CloudError errorFromStatus(const grpc::Status& status);

// A failure of the embedded engine as the service answers it.
grpc::Status statusFromError(const CloudError& error);

}  // namespace cloud::wire
