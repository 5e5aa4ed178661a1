/*
 * Maps gRPC statuses to the layer's errors and back. Only invalid arguments and missing documents
 * keep their kind in both directions: a PERMISSION_DENIED becomes a Database error, and that would
 * go out again as INTERNAL.
 */
#include "platform/cloud/grpc/wire_status.h"

namespace cloud::wire {

namespace {

QString codeName(grpc::StatusCode code)
{
    switch (code) {
    case grpc::StatusCode::CANCELLED:
        return QStringLiteral("cancelled");
    case grpc::StatusCode::INVALID_ARGUMENT:
        return QStringLiteral("invalid argument");
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        return QStringLiteral("deadline exceeded");
    case grpc::StatusCode::NOT_FOUND:
        return QStringLiteral("not found");
    case grpc::StatusCode::PERMISSION_DENIED:
        return QStringLiteral("permission denied");
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
        return QStringLiteral("resource exhausted");
    case grpc::StatusCode::UNIMPLEMENTED:
        return QStringLiteral("unimplemented");
    case grpc::StatusCode::UNAVAILABLE:
        return QStringLiteral("unavailable");
    case grpc::StatusCode::UNAUTHENTICATED:
        return QStringLiteral("unauthenticated");
    default:
        // Codes not named above show their number, so DATA_LOSS reads "status 15".
        return QStringLiteral("status %1").arg(int(code));
    }
}

}  // namespace

CloudError errorFromStatus(const grpc::Status& status)
{
    // The code goes into the text because most codes lose it in the switch below. Both places are
    // filled by one arg() call, so a "%1" inside the service's own text is left as it is.
    const QString message = QStringLiteral("The document service answered %1: %2")
                                .arg(codeName(status.error_code()), QString::fromStdString(status.error_message()));
    // Meant for failed calls only: an OK status would come out as a Database error too.
    switch (status.error_code()) {
    case grpc::StatusCode::INVALID_ARGUMENT:
        return CloudError(CloudError::Kind::InvalidArgument, message);
    case grpc::StatusCode::NOT_FOUND:
        return CloudError(CloudError::Kind::NotFound, message);
    default:
        return CloudError(CloudError::Kind::Database, message);
    }
}

grpc::Status statusFromError(const CloudError& error)
{
    // The text goes out unchanged, without the prefix that errorFromStatus() adds.
    const std::string message = error.message().toStdString();
    switch (error.kind()) {
    case CloudError::Kind::InvalidArgument:
        return {grpc::StatusCode::INVALID_ARGUMENT, message};
    case CloudError::Kind::NotFound:
        return {grpc::StatusCode::NOT_FOUND, message};
    default:
        return {grpc::StatusCode::INTERNAL, message};
    }
}

}  // namespace cloud::wire
