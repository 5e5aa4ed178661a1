#include "platform/cloud/documents.h"

namespace cloud {

CollectionReference Documents::collection(const QString& name)
{
    return CollectionReference(this, {name});
}

}  // namespace cloud
