#include "app/api/api_client.h"

#include "platform/system/settings.h"

#include <QCoreApplication>

namespace {
ApiClient*& created()
{
    static ApiClient* instance = nullptr;
    return instance;
}
}  // namespace

ApiClient& ApiClient::init()
{
    ApiClient*& instance = created();
    if (!instance) {
        HttpClient::Options options;
        options.baseAddress = QUrl(platform::Settings::instance().string(QStringLiteral("siteOrigin")));
        // Lives as long as the application object, which outlives every caller.
        instance = new ApiClient(new HttpClient(std::move(options), QCoreApplication::instance()));
    }
    return *instance;
}

ApiClient& ApiClient::instance()
{
    if (ApiClient* instance = created())
        return *instance;
    throw std::logic_error("ApiClient.init() must be called before use.");
}
