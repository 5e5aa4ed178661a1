#pragma once

#include "localservice/documents_grpc/documents_server_core.h"

namespace localservice {

class ListenSession;

// One Listen stream: the client adds and removes targets (a query or one document) and
// gets, per target, the documents that entered, changed or left its result, then CURRENT
// with a resume token, then a snapshot mark that closes the consistent state. A target
// added with a resume token this service handed out gets only what changed since; with an
// unknown one it is RESET and sent in full.
class DocumentsListenCall final
    : public grpc::ServerBidiReactor<google::firestore::v1::ListenRequest, google::firestore::v1::ListenResponse> {
public:
    DocumentsListenCall(DocumentsServerCore& core, QString token);

private:
    void OnReadDone(bool ok) override;
    void OnWriteDone(bool ok) override;
    void OnCancel() override;
    void OnDone() override;
    void postClose();

    DocumentsServerCore& core;
    google::firestore::v1::ListenRequest request;
    std::shared_ptr<GrpcOutbox<google::firestore::v1::ListenResponse>> outbox;
    std::shared_ptr<ListenSession> session;
};

}  // namespace localservice
