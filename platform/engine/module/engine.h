#pragma once

#include "platform/engine/module/binary_messenger.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// Logic reaches the host through the engine and needs no widget type for it.
class QWidget;

namespace engine {

// The module's one engine: what the host handed over (data folder, arguments), the view
// the application draws in, and the messenger to the host's channels.
class Engine : public QObject {
    Q_OBJECT
public:
    // Becomes the current engine until it is destroyed. The messenger must outlive it; the
    // view is not owned. Tests build one around their own widget and fake host messenger.
    Engine(QString dataDir, QStringList arguments, QWidget* view, BinaryMessenger& messenger);
    ~Engine() override;

    // nullptr when no engine exists (for example in tests that never make one).
    static Engine* current();

    QString dataDir() const { return dataFolder; }
    QStringList arguments() const { return args; }
    // On Linux the application's top-level window; hidden until the application shows it.
    QWidget* view() const;
    BinaryMessenger& messenger() const { return *hostMessenger; }

private:
    QString dataFolder;
    QStringList args;
    QPointer<QWidget> viewWidget;
    BinaryMessenger* hostMessenger;
};

}  // namespace engine

// The application's start-up, defined by the application module (app/main.cpp). The engine
// calls it once, on the first pass of the event loop, after the view exists and the host's
// plug-ins are registered. A start-up step that fails ends the loop with a non-zero code
// (QCoreApplication::exit), which the host then returns as the process's exit code.
void mivoraModuleMain(engine::Engine& engine);
