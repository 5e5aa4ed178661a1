#pragma once

#include "platform/engine/engine_abi.h"

#include <windows.h>

#include <string>
#include <vector>

namespace host {

// What the entry tells the engine about the application. Paths are relative to the
// executable's folder, never to the working folder.
struct EngineProject {
    std::wstring dataPath;
    std::wstring modulePath;
    std::vector<std::string> arguments;
};

// The project of this program: the module and its assets in "data" beside the executable.
EngineProject applicationProject(std::vector<std::string> arguments);

// The embedding functions the window uses, resolved by name from the loaded module.
struct EngineFunctions {
    decltype(&mivora_engine_create) create;
    decltype(&mivora_engine_create_view) createView;
    decltype(&mivora_engine_view_window) viewWindow;
    decltype(&mivora_engine_plugin_registrar) pluginRegistrar;
    decltype(&mivora_engine_messenger) messenger;
    decltype(&mivora_messenger_set_handler) setHandler;
    decltype(&mivora_messenger_send_response) sendResponse;
    decltype(&mivora_engine_set_next_frame_callback) setNextFrameCallback;
    decltype(&mivora_engine_force_redraw) forceRedraw;
    decltype(&mivora_engine_reload_system_fonts) reloadSystemFonts;
    decltype(&mivora_engine_handle_top_level_message) handleTopLevelMessage;
    decltype(&mivora_engine_destroy) destroy;
    decltype(&mivora_resync_output_streams) resyncOutputStreams;
};

// The engine with its view, started from the project. When the module cannot be loaded or
// the engine or its view cannot be made, it writes why to the standard error stream and
// holds no engine; the module, once loaded, stays loaded.
class EngineViewController {
public:
    EngineViewController(const EngineProject& project, int width, int height);
    ~EngineViewController();
    EngineViewController(const EngineViewController&) = delete;
    EngineViewController& operator=(const EngineViewController&) = delete;

    MivoraEngine* engine() const { return engineHandle; }
    HWND view() const { return viewWindow; }
    const EngineFunctions& functions() const { return api; }

private:
    EngineFunctions api{};
    MivoraEngine* engineHandle = nullptr;
    HWND viewWindow = nullptr;
};

// The host opened a console of its own: the module's streams follow it once it is loaded.
void resyncEngineOutputOnLoad();

}  // namespace host
