#pragma once

#include <QCoro/QCoroTask>

class QNetworkReply;

namespace platform {

// Waits until `reply` has finished (true), or has been deleted unfinished (false), as a
// network access manager deletes the replies still open when it goes. QCoro's own wait
// never resumes in that case, which leaves the waiting coroutine, and every one awaiting
// it, suspended for good and never freed.
QCoro::Task<bool> replyFinished(QNetworkReply* reply);

}  // namespace platform
