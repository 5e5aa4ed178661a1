// The module's side of the embedding interface (platform/engine/engine_abi.h). Built into
// the shared application module only; nothing here may let an exception cross into the host.

#include "platform/engine/engine_abi.h"
#include "platform/engine/module/binary_messenger.h"
#include "platform/engine/module/engine.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct MivoraReplyHandle {
    engine::BinaryMessenger::ReplyCallback reply;
};

struct MivoraMessenger final : public engine::BinaryMessenger {
    struct HostHandler {
        MivoraMessageHandler function;
        void* userData;
    };

    // Module -> host. The host answers through respond(); its answer reaches the module on
    // a later pass of the event loop, so a call never resumes inside the host's handler.
    void send(const QString& channel, const QByteArray& message, ReplyCallback reply) override
    {
        auto it = hostHandlers.find(channel.toStdString());
        if (it == hostHandlers.end()) {
            deliverLater(std::move(reply), {});
            return;
        }
        auto* handle = new MivoraReplyHandle{std::move(reply)};
        it->second.function(reinterpret_cast<const uint8_t*>(message.constData()), std::size_t(message.size()),
                            handle, it->second.userData);
    }

    void setMessageHandler(const QString& channel, MessageHandler handler) override
    {
        if (handler)
            moduleHandlers.insert(channel, std::move(handler));
        else
            moduleHandlers.remove(channel);
    }

    void respond(MivoraReplyHandle* handle, QByteArray response)
    {
        deliverLater(std::move(handle->reply), std::move(response));
        delete handle;
    }

    // Host -> module. The module's handler may answer later; an answer that comes after the
    // engine is gone is dropped, and a second answer is ignored.
    void deliverFromHost(const QString& channel, const QByteArray& message, MivoraReplyCallback callback,
                         void* userData)
    {
        auto answered = std::make_shared<bool>(false);
        ReplyCallback reply = [alive = QPointer<QObject>(&lifetime), callback, userData,
                               answered](const QByteArray& response) {
            if (!alive || !callback || *answered)
                return;
            *answered = true;
            callback(reinterpret_cast<const uint8_t*>(response.constData()), std::size_t(response.size()), userData);
        };
        auto handler = moduleHandlers.value(channel);
        if (!handler) {
            reply({});
            return;
        }
        handler(message, std::move(reply));
    }

    void setHostHandler(const std::string& channel, MivoraMessageHandler function, void* userData)
    {
        if (function)
            hostHandlers[channel] = {function, userData};
        else
            hostHandlers.erase(channel);
    }

private:
    void deliverLater(ReplyCallback reply, QByteArray response)
    {
        if (!reply)
            return;
        QMetaObject::invokeMethod(
            &lifetime, [reply = std::move(reply), response = std::move(response)] { reply(response); },
            Qt::QueuedConnection);
    }

    // Queued deliveries and late answers are tied to this object and die with the messenger.
    QObject lifetime;
    std::map<std::string, HostHandler> hostHandlers;
    QHash<QString, MessageHandler> moduleHandlers;
};

struct MivoraPluginRegistrar {
    MivoraMessenger* messenger;
};

namespace {

// Runs the host's one-shot callback once the view has drawn: after the next repaint of its
// window, or on the next pass of the loop while it is hidden (nothing can be drawn then).
class NextFrameNotifier : public QObject {
public:
    explicit NextFrameNotifier(QWidget* view) : view(view) { view->installEventFilter(this); }

    void arm(MivoraVoidCallback newCallback, void* newUserData)
    {
        callback = newCallback;
        userData = newUserData;
        if (callback && !view->isVisible())
            fireLater();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (callback && (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint))
            fireLater();
        return false;
    }

private:
    // Queued, so it runs after the frame that is being drawn now has been finished.
    void fireLater()
    {
        QTimer::singleShot(0, this, [this] {
            if (auto pending = std::exchange(callback, nullptr))
                pending(userData);
        });
    }

    QWidget* view;
    MivoraVoidCallback callback = nullptr;
    void* userData = nullptr;
};

QByteArray copyOf(const uint8_t* data, size_t size)
{
    return data && size ? QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)) : QByteArray();
}

void reportFailure(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
}

}  // namespace

struct MivoraEngine {
    // QApplication keeps references to argc and argv for its whole life.
    int argc = 0;
    std::vector<std::string> argumentStorage;
    std::vector<char*> argv;

    QString dataPath;
    QStringList arguments;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<MivoraMessenger> messenger;
    std::map<std::string, std::unique_ptr<MivoraPluginRegistrar>> registrars;
    std::unique_ptr<QWidget> view;
    std::unique_ptr<NextFrameNotifier> nextFrame;
    std::unique_ptr<engine::Engine> moduleEngine;
};

extern "C" {

MivoraEngine* mivora_engine_create(const MivoraEngineProject* project)
{
    if (!project || project->struct_size < sizeof(MivoraEngineProject) || !project->data_path
        || (project->argument_count && !project->arguments) || QCoreApplication::instance())
        return nullptr;
    try {
        auto created = std::make_unique<MivoraEngine>();
        // The toolkit wants a program name first; the host passes only the arguments.
        created->argumentStorage.push_back("mivora");
        for (size_t i = 0; i < project->argument_count; ++i) {
            const char* argument = project->arguments[i] ? project->arguments[i] : "";
            created->argumentStorage.push_back(argument);
            created->arguments.append(QString::fromUtf8(argument));
        }
        for (std::string& argument : created->argumentStorage)
            created->argv.push_back(argument.data());
        created->argv.push_back(nullptr);
        created->argc = int(created->argumentStorage.size());
        created->application = std::make_unique<QApplication>(created->argc, created->argv.data());
        created->dataPath = QDir::cleanPath(
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString::fromUtf8(project->data_path)));
        created->messenger = std::make_unique<MivoraMessenger>();
        return created.release();
    } catch (...) {
        return nullptr;
    }
}

bool mivora_engine_create_view(MivoraEngine* engine, int32_t width, int32_t height)
{
    if (!engine || engine->view || width <= 0 || height <= 0)
        return false;
    try {
        auto view = std::make_unique<QWidget>();
        const qreal ratio = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
        view->resize(qRound(width / ratio), qRound(height / ratio));
        engine->nextFrame = std::make_unique<NextFrameNotifier>(view.get());
        engine->moduleEngine =
            std::make_unique<engine::Engine>(engine->dataPath, engine->arguments, view.get(), *engine->messenger);
        engine->view = std::move(view);
        // The application starts on the first pass of the loop, after the host has registered
        // its plug-ins and opened its channels.
        QTimer::singleShot(0, engine->moduleEngine.get(), [moduleEngine = engine->moduleEngine.get()] {
            try {
                mivoraModuleMain(*moduleEngine);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "Application start-up failed: %s\n", e.what());
                QCoreApplication::exit(1);
            } catch (...) {
                reportFailure("Application start-up failed.");
                QCoreApplication::exit(1);
            }
        });
        return true;
    } catch (...) {
        return false;
    }
}

void* mivora_engine_view_window(MivoraEngine* engine)
{
    if (!engine || !engine->view)
        return nullptr;
    return reinterpret_cast<void*>(engine->view->winId());
}

MivoraPluginRegistrar* mivora_engine_plugin_registrar(MivoraEngine* engine, const char* plugin_name)
{
    if (!engine || !plugin_name)
        return nullptr;
    try {
        auto& registrar = engine->registrars[plugin_name];
        if (!registrar)
            registrar = std::make_unique<MivoraPluginRegistrar>(MivoraPluginRegistrar{engine->messenger.get()});
        return registrar.get();
    } catch (...) {
        return nullptr;
    }
}

MivoraMessenger* mivora_plugin_registrar_messenger(MivoraPluginRegistrar* registrar)
{
    return registrar ? registrar->messenger : nullptr;
}

MivoraMessenger* mivora_engine_messenger(MivoraEngine* engine)
{
    return engine ? engine->messenger.get() : nullptr;
}

void mivora_messenger_set_handler(MivoraMessenger* messenger, const char* channel, MivoraMessageHandler handler,
                                  void* user_data)
{
    if (!messenger || !channel)
        return;
    try {
        messenger->setHostHandler(channel, handler, user_data);
    } catch (...) {
        reportFailure("Could not set a channel handler.");
    }
}

bool mivora_messenger_send(MivoraMessenger* messenger, const char* channel, const uint8_t* message, size_t size,
                           MivoraReplyCallback reply, void* user_data)
{
    if (!messenger || !channel)
        return false;
    try {
        messenger->deliverFromHost(QString::fromUtf8(channel), copyOf(message, size), reply, user_data);
        return true;
    } catch (...) {
        return false;
    }
}

void mivora_messenger_send_response(MivoraMessenger* messenger, MivoraReplyHandle* reply, const uint8_t* response,
                                    size_t size)
{
    if (!messenger || !reply)
        return;
    try {
        messenger->respond(reply, copyOf(response, size));
    } catch (...) {
        reportFailure("Could not deliver a channel answer.");
    }
}

void mivora_engine_set_next_frame_callback(MivoraEngine* engine, MivoraVoidCallback callback, void* user_data)
{
    if (engine && engine->nextFrame)
        engine->nextFrame->arm(callback, user_data);
}

void mivora_engine_force_redraw(MivoraEngine* engine)
{
    if (engine && engine->view)
        engine->view->update();
}

void mivora_engine_reload_system_fonts(MivoraEngine* engine)
{
    if (engine && engine->application)
        QCoreApplication::postEvent(engine->application.get(), new QEvent(QEvent::ApplicationFontChange));
}

bool mivora_engine_handle_top_level_message(MivoraEngine*, void*, uint32_t, uintptr_t, intptr_t, intptr_t*)
{
    // Neither the engine nor a plug-in answers a message of the host's top-level window on
    // this platform: the toolkit owns its own windows.
    return false;
}

int mivora_engine_run(MivoraEngine* engine)
{
    if (!engine || !engine->application)
        return 1;
    try {
        return QApplication::exec();
    } catch (...) {
        reportFailure("The event loop ended with an error.");
        return 1;
    }
}

void mivora_engine_destroy(MivoraEngine* engine)
{
    if (!engine)
        return;
    try {
        // Work the module left on the application's pool (fonts still being registered
        // when a window is closed at once) ends before the toolkit it uses goes.
        QThreadPool::globalInstance()->waitForDone();
        engine->moduleEngine.reset();
        engine->nextFrame.reset();
        engine->view.reset();
        engine->registrars.clear();
        engine->messenger.reset();
        engine->application.reset();
    } catch (...) {
        reportFailure("The engine could not be torn down cleanly.");
    }
    delete engine;
}

uint32_t mivora_monitor_dpi(void*)
{
    // No per-monitor value on this platform; the toolkit scales by itself.
    return 96;
}

void mivora_resync_output_streams(void)
{
    // Host and module share one C run time here, so the streams are already the host's.
}

}  // extern "C"
