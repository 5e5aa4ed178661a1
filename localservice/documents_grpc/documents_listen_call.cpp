/*
 * Connects one Listen stream's gRPC callbacks to its session. Requests are posted to the core as
 * jobs for the session, and answers come back through the outbox. The object deletes itself in
 * OnDone, so posted jobs hold the session and the core, not this call.
 */
#include "localservice/documents_grpc/documents_listen_call.h"

#include "localservice/documents_grpc/listen_session.h"

namespace localservice {

namespace v1 = google::firestore::v1;

DocumentsListenCall::DocumentsListenCall(DocumentsServerCore& core, QString token)
    : core(core)
    , outbox(std::make_shared<ListenSession::Outbox>(ListenSession::Outbox::Sink{
          [this](const v1::ListenResponse* response) { StartWrite(response); },
          [this](const grpc::Status& status) { Finish(status); }},
          core.listenBacklogLimit(), core.outboxBudget()))
    , session(std::make_shared<ListenSession>(core, std::move(token), outbox))
{
    core.post({[&core, session = session] { core.adopt(session); }, [] {}});
    StartRead(&request);
}

void DocumentsListenCall::OnReadDone(bool ok)
{
    if (!ok) {
        // The client has said all it will; the stream ends once our answers are out.
        postClose();
        outbox->close(grpc::Status::OK);
        return;
    }
    // The job takes a copy of the request, because the StartRead below reuses the member for the
    // next message.
    core.post({[session = session, request = request] { session->handle(request); }, [] {}});
    StartRead(&request);
}

void DocumentsListenCall::OnWriteDone(bool ok)
{
    outbox->writeDone(ok);
}

void DocumentsListenCall::OnCancel()
{
    outbox->abort(grpc::Status::CANCELLED);
}

void DocumentsListenCall::OnDone()
{
    outbox->detach();
    // May be the second release of this session, after the one in OnReadDone; releasing twice does
    // no harm.
    postClose();
    delete this;
}

void DocumentsListenCall::postClose()
{
    core.post({[&core = core, session = session] { core.release(session); }, [] {}});
}

}  // namespace localservice
