// A stand-in for the application module's engine, for the Windows host's tests: a STATIC
// child window as the view, a messenger that records and lets tests call, and a next-frame
// callback fired from a posted message.

#include "standin_engine.h"

#include "platform/engine/codec/method_codec.h"
#include "platform/engine/engine_abi.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Carries no state: the functions below ignore the pointer they are given and work on `current`,
// so its address is only a token.
struct MivoraMessenger {};
struct MivoraPluginRegistrar {};
// Lives on the stack of call() for one delivery, so a handler has to answer before it returns. An
// empty `response` is what tells the test that the method is not implemented.
struct MivoraReplyHandle {
    std::vector<std::uint8_t> response;
    bool answered = false;
};

namespace {

// Taken from the WM_APP range, which system window classes do not use, so it cannot be mistaken
// for a message meant for the STATIC control.
constexpr UINT frameDrawn = WM_APP + 1;

struct Handler {
    MivoraMessageHandler function;
    void* userData;
};

// Everything that belongs to one engine, from mivora_engine_create to mivora_engine_destroy. The
// log and the scripted hook answer stay outside it because tests read or set them when no engine
// exists.
struct Engine {
    std::vector<std::string> arguments;
    HWND view = nullptr;
    WNDPROC staticProcedure = nullptr;
    MivoraMessenger messenger;
    // A std::map keeps its elements in place when others are added, so registrar pointers already
    // handed out stay valid.
    std::map<std::string, MivoraPluginRegistrar> registrars;
    std::map<std::string, Handler> handlers;
    MivoraVoidCallback nextFrame = nullptr;
    void* nextFrameData = nullptr;
};

// At most one engine exists at a time, and this is null before create and after destroy. Most
// functions below use it unchecked, so they need a live engine.
Engine* current = nullptr;
std::string log;
UINT answeredMessage = 0;
std::intptr_t answeredResult = 0;

void record(const std::string& line)
{
    log += line + "\n";
}

// Read from the process environment, which tests change with SetEnvironmentVariable.
std::string environment(const char* name)
{
    // A value that does not fit makes the call return the size it needs, so 1,024 or more
    // characters read as empty, just like an unset variable.
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

// Delivers one message synchronously. `handled` tells a missing engine or handler apart from an
// empty reply, since both return no bytes.
std::vector<std::uint8_t> call(const std::string& channel, const std::vector<std::uint8_t>& message, bool& handled)
{
    handled = false;
    if (!current)
        return {};
    auto found = current->handlers.find(channel);
    handled = found != current->handlers.end();
    if (!handled)
        return {};
    MivoraReplyHandle reply;
    found->second.function(message.data(), message.size(), &reply, found->second.userData);
    // The extra line makes a test that compares the whole log fail when a handler forgets to
    // reply.
    if (!reply.answered)
        record("unanswered " + channel);
    return reply.response;
}

// The run of a real executable reports what reached the module, then closes the program
// as a user would.
void reportAndClose(const std::string& path)
{
    std::string report;
    for (const std::string& argument : current->arguments)
        report += "argument " + argument + "\n";
    bool handled = false;
    const auto reply = call("velqa.desktop/updates",
                            engine::codec::encodeMethodCall({"signatureKeyStatus", engine::codec::Value()}), handled);
    const auto envelope = engine::codec::decodeEnvelope(reply);
    // Stays null for a malformed reply, or for a result that is not text; the report then shows
    // "?".
    const std::string* status = envelope ? envelope->result.get<std::string>() : nullptr;
    report += "signatureKeyStatus " + (status ? *status : std::string("?")) + "\n";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(report.data(), 1, report.size(), file);
        std::fclose(file);
    }
    // Posted rather than sent, so the close is handled after the view procedure has returned
    // instead of tearing down the view while it still runs.
    PostMessageW(GetAncestor(current->view, GA_ROOT), WM_CLOSE, 0, 0);
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == frameDrawn && current) {
        record("frame");
        // The callback is taken out of its slot before it runs, so it fires once and may register
        // the next one without having it erased.
        MivoraVoidCallback callback = current->nextFrame;
        current->nextFrame = nullptr;
        if (callback)
            callback(current->nextFrameData);
        if (const std::string report = environment("STANDIN_ENGINE_REPORT"); !report.empty())
            reportAndClose(report);
        return 0;
    }
    return CallWindowProcW(current->staticProcedure, window, message, wParam, lParam);
}

}  // namespace

extern "C" {

MivoraEngine* mivora_engine_create(const MivoraEngineProject* project)
{
    // Recorded before the checks, so a refused creation still shows up in the log.
    record("create");
    if (!project || current || environment("STANDIN_ENGINE_FAIL") == "engine")
        return nullptr;
    current = new Engine;
    // Copies the strings, so they can be reported after the project structure is gone.
    for (std::size_t index = 0; index < project->argument_count; ++index)
        current->arguments.emplace_back(project->arguments[index]);
    return reinterpret_cast<MivoraEngine*>(current);
}

bool mivora_engine_create_view(MivoraEngine*, int32_t width, int32_t height)
{
    record("view " + std::to_string(width) + "x" + std::to_string(height));
    if (environment("STANDIN_ENGINE_FAIL") == "view")
        return false;
    // A message-only parent keeps the view off the screen until the host moves it into its own
    // window.
    current->view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
    // The control's own procedure is kept because viewProcedure passes it everything except the
    // frame message.
    current->staticProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(current->view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(viewProcedure)));
    return current->view != nullptr;
}

void* mivora_engine_view_window(MivoraEngine*)
{
    return current->view;
}

MivoraPluginRegistrar* mivora_engine_plugin_registrar(MivoraEngine*, const char* plugin_name)
{
    record(std::string("registrar ") + plugin_name);
    // Creates the registrar on the first request and returns the same one when the name is asked
    // for again.
    return &current->registrars[plugin_name];
}

MivoraMessenger* mivora_plugin_registrar_messenger(MivoraPluginRegistrar*)
{
    return &current->messenger;
}

MivoraMessenger* mivora_engine_messenger(MivoraEngine*)
{
    return &current->messenger;
}

void mivora_messenger_set_handler(MivoraMessenger*, const char* channel, MivoraMessageHandler handler,
                                  void* user_data)
{
    // A null handler means unregister, which is logged as "clear" so that tests can check the
    // closing order.
    if (handler) {
        record(std::string("handler ") + channel);
        current->handlers[channel] = {handler, user_data};
    } else {
        record(std::string("clear ") + channel);
        current->handlers.erase(channel);
    }
}

bool mivora_messenger_send(MivoraMessenger*, const char*, const uint8_t*, size_t, MivoraReplyCallback, void*)
{
    return false;
}

void mivora_messenger_send_response(MivoraMessenger*, MivoraReplyHandle* reply, const uint8_t* response, size_t size)
{
    // A second answer is logged but still replaces the first.
    if (reply->answered)
        record("answered twice");
    reply->answered = true;
    reply->response.assign(response, response + size);
}

void mivora_engine_set_next_frame_callback(MivoraEngine*, MivoraVoidCallback callback, void* user_data)
{
    record("next-frame");
    current->nextFrame = callback;
    current->nextFrameData = user_data;
}

void mivora_engine_force_redraw(MivoraEngine*)
{
    record("redraw");
    // Posting delays the frame until the test pumps messages, which lets a test look at the window
    // before its first frame.
    PostMessageW(current->view, frameDrawn, 0, 0);
}

void mivora_engine_reload_system_fonts(MivoraEngine*)
{
    record("fonts");
}

bool mivora_engine_handle_top_level_message(MivoraEngine*, void*, uint32_t message, uintptr_t, intptr_t,
                                            intptr_t* result)
{
    // WM_DESTROY is refused even if a test asked for it, so the hook cannot keep the window's
    // destruction from the host.
    if (message == WM_DESTROY || message != answeredMessage)
        return false;
    record("hook " + std::to_string(message));
    *result = answeredResult;
    return true;
}

int mivora_engine_run(MivoraEngine*)
{
    return 0;
}

void mivora_engine_destroy(MivoraEngine*)
{
    record("destroy");
    // The view goes first, because the messages sent during its destruction still reach
    // viewProcedure, which reads `current`.
    if (current->view)
        DestroyWindow(current->view);
    delete current;
    current = nullptr;
}

uint32_t mivora_monitor_dpi(void*)
{
    // 96 DPI is 100% scaling, so sizes need no conversion.
    return 96;
}

void mivora_resync_output_streams() {}

const char* standin_engine_log()
{
    // The pointer is valid only until the next recorded line or clear, so callers have to copy the
    // text.
    return log.c_str();
}

void standin_engine_clear_log()
{
    log.clear();
}

long long standin_engine_call(const char* channel, const std::uint8_t* message, std::size_t size,
                              std::uint8_t* reply, std::size_t capacity)
{
    bool handled = false;
    const auto response = call(channel, {message, message + size}, handled);
    if (!handled)
        return -1;
    // Copies what fits but returns the full size, so a caller can notice a cut reply: 300 bytes
    // into a capacity of 256 copies 256 and returns 300.
    std::memcpy(reply, response.data(), std::min(capacity, response.size()));
    return static_cast<long long>(response.size());
}

void standin_engine_answer_message(std::uint32_t message, std::intptr_t result)
{
    answeredMessage = message;
    answeredResult = result;
}

}  // extern "C"
