/*
 * Loads the application module from below the executable's folder, resolves its functions by name,
 * then creates the engine and its view. The constructor goes step by step, and a failed step
 * leaves the later handles null, so callers must test engine() and view() before using either. The
 * function table is filled only if every name resolves.
 */
#include "host/windows/engine_view_controller.h"

#include "host/windows/command_line.h"

#include <cstdio>
#include <optional>

namespace host {

namespace {

// Read once, in the controller's constructor, so it has to be set before the controller is built.
// It is also set when streams were rebound to the console of the parent process.
bool consoleOpenedByHost = false;

std::wstring executableFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller value proves the path complete. Otherwise the buffer doubles: 260, 520, 1040
        // and so on.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Keeps the trailing backslash so that relative paths can simply be appended: C:\App\host.exe
    // becomes C:\App\. Without any backslash, npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// The pointer type is deduced from the table's field, which takes it from the ABI declaration, so
// the cast follows that declaration.
template <class Function>
bool resolve(HMODULE module, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(GetProcAddress(module, name));
    if (!function)
        std::fprintf(stderr, "The application module lacks %s.\n", name);
    return function != nullptr;
}

std::optional<EngineFunctions> loadModule(const std::wstring& relativePath)
{
    const std::wstring path = executableFolder() + relativePath;
    // The module's own libraries are looked up beside it, then in the system folder.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module) {
        std::fprintf(stderr, "Failed to load the application module (error %lu).\n", GetLastError());
        return std::nullopt;
    }
    // The chain stops at the first name that is missing, so just that one is reported.
    EngineFunctions api{};
    if (resolve(module, "mivora_engine_create", api.create) && resolve(module, "mivora_engine_create_view", api.createView)
        && resolve(module, "mivora_engine_view_window", api.viewWindow)
        && resolve(module, "mivora_engine_plugin_registrar", api.pluginRegistrar)
        && resolve(module, "mivora_engine_messenger", api.messenger)
        && resolve(module, "mivora_messenger_set_handler", api.setHandler)
        && resolve(module, "mivora_messenger_send_response", api.sendResponse)
        && resolve(module, "mivora_engine_set_next_frame_callback", api.setNextFrameCallback)
        && resolve(module, "mivora_engine_force_redraw", api.forceRedraw)
        && resolve(module, "mivora_engine_reload_system_fonts", api.reloadSystemFonts)
        && resolve(module, "mivora_engine_handle_top_level_message", api.handleTopLevelMessage)
        && resolve(module, "mivora_engine_destroy", api.destroy)
        && resolve(module, "mivora_resync_output_streams", api.resyncOutputStreams))
        return api;
    // Left loaded: a module that got this far may have started threads of its own.
    return std::nullopt;
}

}  // namespace

EngineProject applicationProject(std::vector<std::string> arguments)
{
    return {L"data", L"data\\app.so", std::move(arguments)};
}

void resyncEngineOutputOnLoad()
{
    consoleOpenedByHost = true;
}

EngineViewController::EngineViewController(const EngineProject& project, int width, int height)
{
    if (auto loaded = loadModule(project.modulePath)) {
        api = *loaded;
        // Done before the engine is created, so that output from its start already goes to the
        // console.
        if (consoleOpenedByHost)
            api.resyncOutputStreams();
        const std::string dataPath = WideToUtf8((executableFolder() + project.dataPath).c_str());
        std::vector<const char*> arguments;
        // These are borrowed pointers into the project's strings. The project, dataPath and this
        // vector all outlive the create call below.
        for (const std::string& argument : project.arguments)
            arguments.push_back(argument.c_str());
        const MivoraEngineProject record{sizeof(MivoraEngineProject), dataPath.c_str(), arguments.data(),
                                         arguments.size()};
        engineHandle = api.create(&record);
        // If the view fails, the engine handle stays set and the destructor still destroys the
        // engine, while view() stays null.
        if (engineHandle && api.createView(engineHandle, width, height))
            viewWindow = static_cast<HWND>(api.viewWindow(engineHandle));
    }
    if (!viewWindow)
        std::fprintf(stderr, "Failed to create view controller.\n");
}

EngineViewController::~EngineViewController()
{
    // After a failed load the destroy pointer is null too, so this test also guards the call
    // itself.
    if (engineHandle)
        api.destroy(engineHandle);
}

}  // namespace host
