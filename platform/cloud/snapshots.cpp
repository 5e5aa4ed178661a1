#include "platform/cloud/snapshots.h"

#include "platform/cloud/paths.h"

namespace cloud {

Value DocumentSnapshot::get(const QString& fieldPath) const
{
    const Value* found = findField(data, splitFieldPath(fieldPath));
    return found ? *found : Value();
}

bool DocumentSnapshot::contains(const QString& fieldPath) const
{
    return findField(data, splitFieldPath(fieldPath)) != nullptr;
}

}  // namespace cloud
