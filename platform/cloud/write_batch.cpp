#include "platform/cloud/write_batch.h"

#include "platform/cloud/documents.h"

namespace cloud {

WriteBatch& WriteBatch::set(const DocumentReference& document, const ValueMap& data, SetOptions options)
{
    list.append(Write{Write::Kind::Set, document, data, options.merge});
    return *this;
}

WriteBatch& WriteBatch::update(const DocumentReference& document, const ValueMap& fields)
{
    list.append(Write{Write::Kind::Update, document, fields, false});
    return *this;
}

QCoro::Task<void> WriteBatch::commit() const
{
    return documents->commit(list);
}

}  // namespace cloud
