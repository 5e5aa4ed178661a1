#pragma once

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/write_batch.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace cloud {

// A read or write the access rules refuse. Of the kind the request's own failures have
// (a database error for documents, a file-store error for files), so that it reaches the
// same failure path in the program; a server answers it as "permission denied".
class AccessDenied : public CloudError {
public:
    AccessDenied(Kind kind, const QString& message) : CloudError(kind, message) {}
};

// What a read was granted on: the documents and accounts the rules looked at. While it
// holds, the same check would grant the same read again; it stops holding the moment the
// store or the identity service changes any of them.
class AccessGrounds {
public:
    virtual ~AccessGrounds() = default;
    virtual bool holds() const = 0;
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

    // The same checks as checkGet and checkQuery for a listen, with what the grant rests
    // on, so that the listen is checked again only once that has changed.
    virtual std::shared_ptr<const AccessGrounds> checkListen(const QString& uid, const QStringList& documentPath) = 0;
    virtual std::shared_ptr<const AccessGrounds> checkListen(const QString& uid, const Query& query) = 0;
    // Calls `changed`, for as long as it is held elsewhere, whenever grounds handed out may
    // have stopped holding. It is called from inside the write that changed them, before
    // any listener hears of that write: it may only take note or post, never call back
    // into a store.
    virtual void watchGrounds(std::weak_ptr<const std::function<void()>> changed) = 0;
};

// A listen's standing with the rules: checked in full at its first result, and again only
// when its reader changed or what the last check rested on no longer holds.
class ListenAccess {
public:
    using Check = std::function<std::shared_ptr<const AccessGrounds>(const QString& uid)>;

    explicit ListenAccess(Check check) : check(std::move(check)) {}

    // Throws AccessDenied when `uid` may not have the listen's results (any longer).
    void require(const QString& uid)
    {
        if (!needsCheck(uid))
            return;
        grounds.reset();
        grounds = check(uid);
        checkedFor = uid;
    }
    // Whether require() would check again: a grant of no grounds is checked every time.
    bool needsCheck(const QString& uid) const { return !grounds || !grounds->holds() || uid != checkedFor; }

private:
    Check check;
    std::shared_ptr<const AccessGrounds> grounds;
    QString checkedFor;
};

}  // namespace cloud
