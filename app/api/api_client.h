#pragma once

#include "app/api/http_client.h"

#include <stdexcept>

// Holds the one HTTP client for the service's API, created once at start-up and kept for the
// rest of the process.
class ApiClient {
public:
    // Creates the client on the `siteOrigin` setting as it stands now; later calls return the
    // same instance and neither replace nor reconfigure it.
    static ApiClient& init();
    // Throws std::logic_error "ApiClient.init() must be called before use." before init().
    static ApiClient& instance();

    HttpClient& http() const { return *client; }

private:
    explicit ApiClient(HttpClient* client) : client(client) {}

    HttpClient* client;
};
