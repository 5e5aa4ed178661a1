#include "app/common/dropped_failures.h"

#include "app/api/api_exception.h"
#include "platform/cloud/cloud_error.h"
#include "platform/rtc/rtc_error.h"

#include <typeinfo>

Q_LOGGING_CATEGORY(droppedFailures, "mivora.dropped")

namespace dropped {

namespace {

// Only texts this program writes itself (or the service's own error text) are repeated;
// any other exception is named by its type alone, since its text may quote what it was
// handling: a reply with a token, a request with a password.
QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        return error.message;
    } catch (const HttpFailure& error) {
        return QStringLiteral("HTTP failure of kind %1").arg(int(error.kind));
    } catch (const cloud::CloudError& error) {
        return error.kindName() + QStringLiteral(": ") + error.message();
    } catch (const rtc::RtcError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromLatin1(typeid(error).name());
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}

}  // namespace

void logFailure(const char* operation, std::exception_ptr failure)
{
    qCWarning(droppedFailures).noquote() << operation << QStringLiteral("failed:") << describe(failure);
}

void detach(QCoro::Task<void> work, const char* operation)
{
    // Started at once; the task runs on by itself once it first waits.
    ignoringFailure(std::move(work), operation);
}

QCoro::Task<void> ignoringFailure(QCoro::Task<void> work, const char* operation)
{
    try {
        co_await std::move(work);
    } catch (...) {
        logFailure(operation);
    }
}

}  // namespace dropped
