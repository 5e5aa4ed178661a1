#include "host_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace host::test {

namespace {

template <class Function>
Function standinEngineFunction(const char* name)
{
    HMODULE engine = GetModuleHandleW(L"app.so");
    return engine ? reinterpret_cast<Function>(GetProcAddress(engine, name)) : nullptr;
}

}  // namespace

std::wstring testFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::string readFile(const std::wstring& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool pumpMessagesUntil(const std::function<bool()>& done)
{
    const ULONGLONG giveUpAt = GetTickCount64() + 60000;
    while (!done()) {
        if (GetTickCount64() > giveUpAt)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!done())
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

std::string engineLog()
{
    auto log = standinEngineFunction<const char* (*)()>("standin_engine_log");
    return log ? log() : "";
}

void clearEngineLog()
{
    if (auto clear = standinEngineFunction<void (*)()>("standin_engine_clear_log"))
        clear();
}

void answerTopLevelMessage(UINT message, intptr_t result)
{
    if (auto answer = standinEngineFunction<void (*)(std::uint32_t, std::intptr_t)>("standin_engine_answer_message"))
        answer(message, result);
}

std::optional<engine::codec::Envelope> sendRawMessage(const std::string& channel, const engine::codec::Bytes& message)
{
    using CallFunction = long long (*)(const char*, const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t);
    auto call = standinEngineFunction<CallFunction>("standin_engine_call");
    if (!call)
        return std::nullopt;
    std::vector<std::uint8_t> reply(4096);
    const std::size_t logged = engineLog().size();
    const long long size = call(channel.c_str(), message.data(), message.size(), reply.data(), reply.size());
    // Every call that reaches a handler is answered exactly once: the stand-in logs a call
    // left unanswered and a second answer.
    const std::string after = engineLog();
    const std::string added = after.size() >= logged ? after.substr(logged) : after;
    EXPECT_EQ(added.find("unanswered"), std::string::npos) << channel << " left a call unanswered";
    EXPECT_EQ(added.find("answered twice"), std::string::npos) << channel << " answered a call twice";
    if (size < 0 || static_cast<std::size_t>(size) > reply.size())
        return std::nullopt;
    reply.resize(static_cast<std::size_t>(size));
    return engine::codec::decodeEnvelope(reply);
}

std::optional<engine::codec::Envelope> callChannel(const std::string& channel, const std::string& method,
                                                   const engine::codec::Value& arguments)
{
    return sendRawMessage(channel, engine::codec::encodeMethodCall({method, arguments}));
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name(name)
{
    SetEnvironmentVariableA(name, *value ? value : nullptr);
}

ScopedEnvironment::~ScopedEnvironment()
{
    SetEnvironmentVariableA(name.c_str(), nullptr);
}

}  // namespace host::test
