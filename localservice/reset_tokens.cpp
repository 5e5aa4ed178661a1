#include "localservice/reset_tokens.h"

#include "platform/cloud/embedded/embedded_identity_tokens.h"
#include "platform/system/clock.h"

namespace localservice {

QString ResetTokens::issue(const QString& email)
{
    const QString token = cloud::embedded::randomToken();
    pending.insert(email, {cloud::embedded::sha256Hex(token), platform::clock().now().addSecs(lifetimeSeconds)});
    return token;
}

bool ResetTokens::consume(const QString& email, const QString& token)
{
    const auto found = pending.find(email);
    if (found == pending.end())
        return false;
    if (platform::clock().now() >= found->expiresAt) {
        pending.erase(found);
        return false;
    }
    if (found->digest != cloud::embedded::sha256Hex(token))
        return false;
    pending.erase(found);
    return true;
}

}  // namespace localservice
