#include "platform/cloud/cloud_error.h"

namespace cloud {

QString CloudError::kindName() const
{
    switch (errorKind) {
    case Kind::InvalidArgument:
        return QStringLiteral("invalid-argument");
    case Kind::NotFound:
        return QStringLiteral("not-found");
    case Kind::Database:
        return QStringLiteral("database error");
    case Kind::FileStore:
        return QStringLiteral("file-store error");
    }
    return {};
}

}  // namespace cloud
