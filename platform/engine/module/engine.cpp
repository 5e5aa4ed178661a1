#include "platform/engine/module/engine.h"

namespace engine {

namespace {
Engine* currentEngine = nullptr;
}

Engine::Engine(QString dataDir, QStringList arguments, QWidget* view, BinaryMessenger& messenger)
    : dataFolder(std::move(dataDir)), args(std::move(arguments)), viewWidget(view), hostMessenger(&messenger)
{
    currentEngine = this;
}

Engine::~Engine()
{
    if (currentEngine == this)
        currentEngine = nullptr;
}

Engine* Engine::current()
{
    return currentEngine;
}

}  // namespace engine
