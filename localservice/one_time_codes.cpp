#include "localservice/one_time_codes.h"

#include "platform/cloud/embedded/embedded_crypto.h"
#include "platform/system/clock.h"

#include <QRandomGenerator>

namespace localservice {

QString OneTimeCodes::issue(const QString& key)
{
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10, QLatin1Char('0'));
    pending.insert(key, {code, platform::clock().now().addSecs(lifetimeSeconds), 0});
    return code;
}

OneTimeCodes::Check OneTimeCodes::check(const QString& key, const QString& code)
{
    const auto found = pending.find(key);
    if (found == pending.end())
        return Check::Expired;
    if (found->wrongAttempts >= maxAttempts)
        return Check::TooManyAttempts;
    if (platform::clock().now() >= found->expiresAt) {
        pending.erase(found);
        return Check::Expired;
    }
    if (!cloud::embedded::equalInConstantTime(code.trimmed().toUtf8(), found->code.toUtf8())) {
        ++found->wrongAttempts;
        return Check::Wrong;
    }
    pending.erase(found);
    return Check::Accepted;
}

}  // namespace localservice
