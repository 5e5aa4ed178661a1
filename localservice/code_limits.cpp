#include "localservice/code_limits.h"

namespace localservice {

bool CodeLimits::takeSend(const QString& address, const QString& client, qint64 gapMs)
{
    if (addressSends.spent(address) || addressSends.sinceLast(address) < gapMs || clientSends.spent(client))
        return false;
    addressSends.record(address);
    clientSends.record(client);
    return true;
}

bool CodeLimits::mayTry(const QString& address, const QString& client)
{
    return !addressFailures.spent(address) && !clientFailures.spent(client);
}

void CodeLimits::recordFailure(const QString& address, const QString& client)
{
    addressFailures.record(address);
    clientFailures.record(client);
}

}  // namespace localservice
