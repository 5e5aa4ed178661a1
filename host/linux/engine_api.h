#pragma once

#include "platform/engine/engine_abi.h"

#include <optional>
#include <string>

namespace host {

// The embedding functions the runner uses, resolved by name from the loaded module.
struct EngineApi {
    decltype(&mivora_engine_create) create;
    decltype(&mivora_engine_create_view) createView;
    decltype(&mivora_engine_plugin_registrar) pluginRegistrar;
    decltype(&mivora_plugin_registrar_messenger) registrarMessenger;
    decltype(&mivora_messenger_set_handler) messengerSetHandler;
    decltype(&mivora_messenger_send_response) messengerSendResponse;
    decltype(&mivora_engine_run) run;
    decltype(&mivora_engine_destroy) destroy;
    decltype(&mivora_engine_view_window) viewWindow;
};

// Loads the module at `path` (it stays loaded until the process ends) and resolves the
// functions. On failure returns nullopt with a one-line reason in `error`.
std::optional<EngineApi> loadEngineModule(const std::string& path, std::string& error);

}  // namespace host
