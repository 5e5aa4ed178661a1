#pragma once

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/write_batch.h"

#include <QString>
#include <QStringList>

namespace cloud {

// A read or write the access rules refuse. Of the kind the request's own failures have
// (a database error for documents, a file-store error for files), so that it reaches the
// same failure path in the program; a server answers it as "permission denied".
class AccessDenied : public CloudError {
public:
    AccessDenied(Kind kind, const QString& message) : CloudError(kind, message) {}
};

// Who may read and write what, asked before a store acts on a caller's request. `uid` is
// the caller's account, empty for nobody signed in. Each check throws AccessDenied when
// the rules refuse; a query is refused whole when it could return a document its caller
// may not read, and a commit whole when any of its writes is refused. Used on the
// store's thread, between two of its operations, so a check and the act that follows it
// see the same documents.
class AccessRules {
public:
    virtual ~AccessRules() = default;

    virtual void checkGet(const QString& uid, const QStringList& documentPath) = 0;
    virtual void checkQuery(const QString& uid, const Query& query) = 0;
    virtual void checkCommit(const QString& uid, const QList<Write>& writes) = 0;
    // Files by their object path: a download address, and an upload (a new object or one
    // that replaces another).
    virtual void checkFileRead(const QString& uid, const QString& objectPath) = 0;
    virtual void checkFileWrite(const QString& uid, const QString& objectPath) = 0;
};

}  // namespace cloud
