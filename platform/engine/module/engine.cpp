#include "platform/engine/module/engine.h"
namespace engine { Engine* Engine::current() { return nullptr; } }
