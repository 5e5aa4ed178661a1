#include "localservice/http_head.h"
#include "localservice/http_server.h"
#include "localservice/own_address.h"
#include "tests/fuzz/fuzz_targets.h"

#include <QHostAddress>

namespace fuzz {

void httpHead(QByteArrayView bytes)
{
    // The service reads no more of a head than this before it refuses the request.
    const QByteArray received = bytes.first(std::min(bytes.size(), qsizetype(localservice::HttpLimits().maxHeadBytes + 1)))
                                    .toByteArray();
    const qsizetype end = localservice::endOfHead(received);
    if (end < 0)
        return;
    fuzz::require(end >= 4 && end <= received.size(), "a head that ends outside what was received");
    const std::optional<localservice::HttpHead> head = localservice::parseHead(received.first(end));
    if (!head)
        return;
    fuzz::require(head->target.startsWith('/'), "a request target that is not a path");
    if (const std::optional<qint64> length = head->contentLength())
        fuzz::require(*length >= 0, "a negative body length");
    static const localservice::OwnAddress own = localservice::OwnAddress::of(QHostAddress(QHostAddress::LocalHost), 8080);
    own.isOwnHost(head->field("host"));
    own.isOwnOriginOrNone(head->field("origin"));
}

}  // namespace fuzz
