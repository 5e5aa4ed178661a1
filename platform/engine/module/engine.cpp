#include "platform/engine/module/engine.h"

#include <QtWidgets/QWidget>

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

QWidget* Engine::view() const
{
    return viewWidget;
}

Engine* Engine::current()
{
    return currentEngine;
}

}  // namespace engine
