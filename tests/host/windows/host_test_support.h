#pragma once

#include "host/windows/system_calls.h"
#include "platform/engine/codec/method_codec.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace host::test {

// The folder of the test program, with a trailing backslash.
std::wstring testFolder();
std::string readFile(const std::wstring& path);

// Dispatches window messages until `done` holds; false if it still does not after a minute,
// which only a hung window procedure explains.
bool pumpMessagesUntil(const std::function<bool()>& done);

// The stand-in engine (loaded by the host as data\app.so): its record of calls, and calls
// on the host's channels as the module would send them. nullopt when nobody handles the
// channel or the reply is malformed.
std::string engineLog();
void clearEngineLog();
void answerTopLevelMessage(UINT message, intptr_t result);
std::optional<engine::codec::Envelope> callChannel(const std::string& channel, const std::string& method,
                                                   const engine::codec::Value& arguments = {});
std::optional<engine::codec::Envelope> sendRawMessage(const std::string& channel, const engine::codec::Bytes& message);

// Sets the host's system calls for one test and puts the defaults back afterwards.
class ScopedSystemCalls {
public:
    ScopedSystemCalls() = default;
    ~ScopedSystemCalls() { systemCalls() = defaultSystemCalls(); }
    SystemCalls& operator*() { return systemCalls(); }
    SystemCalls* operator->() { return &systemCalls(); }
};

// An environment variable for one test (empty value: unset).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();

private:
    std::string name;
};

}  // namespace host::test
