#include "host/linux/engine_api.h"

#include <dlfcn.h>

namespace host {

namespace {

template <class Function>
bool resolve(void* library, const char* name, Function& function, std::string& error)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function)
        error = std::string("The application module lacks ") + name + ".";
    return function != nullptr;
}

}  // namespace

std::optional<EngineApi> loadEngineModule(const std::string& path, std::string& error)
{
    // Lazily bound: the module and the hundred-odd libraries it brings are loaded before the
    // window can show, and binding every function they might ever call up front cost more
    // than a third of the start-up's loading; a function is bound when it is first called.
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        error = std::string("Failed to load the application module: ") + (reason ? reason : path);
        return std::nullopt;
    }
    EngineApi api{};
    if (resolve(library, "mivora_engine_create", api.create, error)
        && resolve(library, "mivora_engine_create_view", api.createView, error)
        && resolve(library, "mivora_engine_plugin_registrar", api.pluginRegistrar, error)
        && resolve(library, "mivora_plugin_registrar_messenger", api.registrarMessenger, error)
        && resolve(library, "mivora_messenger_set_handler", api.messengerSetHandler, error)
        && resolve(library, "mivora_messenger_send_response", api.messengerSendResponse, error)
        && resolve(library, "mivora_engine_run", api.run, error)
        && resolve(library, "mivora_engine_destroy", api.destroy, error)
        && resolve(library, "mivora_engine_view_window", api.viewWindow, error))
        return api;
    dlclose(library);
    return std::nullopt;
}

}  // namespace host
