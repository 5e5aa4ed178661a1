#include "platform/cloud/documents_wire.h"

#include "platform/cloud/cloud_error.h"
#include "platform/system/side_module.h"

#include <QCoroFuture>

namespace cloud {

namespace {

platform::SideModule& wireModule()
{
    static platform::SideModule module("libmivora_documents_wire.so", "mivora_documents_wire",
                                       QStringLiteral("The document database's wire module"));
    return module;
}

const DocumentsWire& wireOf(const platform::LoadedTable& loaded)
{
    if (const auto* table = std::get_if<const void*>(&loaded))
        return *static_cast<const DocumentsWire*>(*table);
    throw CloudError(CloudError::Kind::Database, std::get<QString>(loaded));
}

}  // namespace

void linkDocumentsWire(const DocumentsWire& wire)
{
    wireModule().link(&wire);
}

void startLoadingDocumentsWire()
{
    wireModule().startLoading();
}

const DocumentsWire& documentsWire()
{
    return wireOf(wireModule().table().result());
}

QCoro::Task<const DocumentsWire*> loadedDocumentsWire()
{
    co_return &wireOf(co_await wireModule().table());
}

}  // namespace cloud
