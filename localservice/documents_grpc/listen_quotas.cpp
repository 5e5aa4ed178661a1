/*
 * Keeps each account's counts and the service's totals in step: take raises both or neither, and
 * give lowers both, so each successful take needs one matching give.
 */
#include "localservice/documents_grpc/listen_quotas.h"

namespace localservice {

bool ListenQuotas::openStream(const QString& account)
{
    return take(account, &Use::streams, limits.streamsPerAccount, limits.streams);
}

void ListenQuotas::closeStream(const QString& account)
{
    give(account, &Use::streams);
}

bool ListenQuotas::addTarget(const QString& account)
{
    return take(account, &Use::targets, limits.targetsPerAccount, limits.targets);
}

void ListenQuotas::removeTarget(const QString& account)
{
    give(account, &Use::targets);
}

bool ListenQuotas::take(const QString& account, int Use::*kind, int perAccount, int inAll)
{
    const auto found = byAccount.constFind(account);
    // An account without an entry holds nothing yet, so only the total can refuse it. With a limit
    // of 64, the 64th stream passes and the 65th fails.
    if ((found != byAccount.cend() && (*found).*kind >= perAccount) || total.*kind >= inAll)
        return false;
    ++(byAccount[account].*kind);
    ++(total.*kind);
    return true;
}

void ListenQuotas::give(const QString& account, int Use::*kind)
{
    const auto found = byAccount.find(account);
    // Giving back what was not taken changes nothing, so no count falls below zero.
    if (found == byAccount.end() || (*found).*kind == 0)
        return;
    --((*found).*kind);
    --(total.*kind);
    if (found->streams == 0 && found->targets == 0)
        byAccount.erase(found);
}

}  // namespace localservice
