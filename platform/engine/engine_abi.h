#ifndef MIVORA_ENGINE_ABI_H
#define MIVORA_ENGINE_ABI_H

/*
 * The embedding interface between a host program and the application module.
 *
 * The host never links Qt. It loads the module (data/libapp.so on Linux, data\app.so on
 * Windows), resolves the functions below by name and drives the module through them. The
 * module holds the UI toolkit, the event loop and every screen; the host owns the process,
 * its top-level window (on Windows) and its own native method channels.
 *
 * Threading: every function must be called on the thread that created the engine (the
 * process's main thread). Every callback the module makes (message handlers, replies,
 * the next-frame callback) arrives on that thread too.
 *
 * Texts are UTF-8 and zero-terminated. Buffers passed to a callback are valid only for the
 * duration of that callback; the receiver copies what it keeps.
 *
 * Typical life of a host:
 *   engine = mivora_engine_create(&project)           NULL: print "Failed to create view controller.", exit 1
 *   mivora_engine_create_view(engine, w, h)           false: same message, destroy, exit 1
 *   registrar per plug-in name, plug-ins register      (before the module's code starts)
 *   mivora_messenger_set_handler(...) for host channels
 *   code = mivora_engine_run(engine)                    (or the host's own message loop, Windows)
 *   mivora_messenger_set_handler(..., NULL, NULL)       close the host channels
 *   mivora_engine_destroy(engine)
 *
 * The module's own start-up runs once, on the first pass of the event loop after the view
 * was created, so plug-ins registered and handlers set right after mivora_engine_create_view
 * are in place before any module code can call them.
 *
 * Method channels carry the standard method encoding (platform/engine/codec/): a call is the
 * method name followed by its argument value; a reply is a success envelope (0, value), an
 * error envelope (1, code, message, details), or an empty message, which means "not
 * implemented" (also what a sender gets when nobody handles the channel).
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define MIVORA_ENGINE_EXPORT __declspec(dllexport)
#else
#define MIVORA_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

typedef struct MivoraEngine MivoraEngine;
typedef struct MivoraMessenger MivoraMessenger;
typedef struct MivoraPluginRegistrar MivoraPluginRegistrar;
typedef struct MivoraReplyHandle MivoraReplyHandle;

/* What the host tells the engine about the application. */
typedef struct MivoraEngineProject {
    /* sizeof(MivoraEngineProject): lets later fields be added without breaking old hosts. */
    size_t struct_size;
    /* The folder that holds the module and its assets/. A relative path is resolved
     * against the folder of the running executable, not the working directory. */
    const char* data_path;
    /* The process's arguments without the program name. */
    const char* const* arguments;
    size_t argument_count;
} MivoraEngineProject;

/* A message arriving on a channel. The handler must answer `reply` exactly once with
 * mivora_messenger_send_response, before or after it returns (an empty answer means not
 * implemented). */
typedef void (*MivoraMessageHandler)(const uint8_t* message, size_t size, MivoraReplyHandle* reply,
                                     void* user_data);

/* The answer to a message the host sent; size 0 means not implemented. Not called when the
 * engine is destroyed before the module answered. */
typedef void (*MivoraReplyCallback)(const uint8_t* reply, size_t size, void* user_data);

typedef void (*MivoraVoidCallback)(void* user_data);

/* Creates the engine (and the module's toolkit application). One engine per process.
 * Returns NULL when the project is unusable or an engine already exists. */
MIVORA_ENGINE_EXPORT MivoraEngine* mivora_engine_create(const MivoraEngineProject* project);

/* Creates the engine's view, width x height in physical pixels, initially hidden. On Linux
 * the view is the application's top-level window; on Windows it is the window the host
 * makes its content window. Returns false when it cannot be made (or exists already). */
MIVORA_ENGINE_EXPORT bool mivora_engine_create_view(MivoraEngine* engine, int32_t width, int32_t height);

/* The view's native window: an HWND on Windows, an X11 window id (cast) under X11;
 * NULL before the view exists. */
MIVORA_ENGINE_EXPORT void* mivora_engine_view_window(MivoraEngine* engine);

/* The registrar through which the native plug-in `plugin_name` registers itself. It lives
 * as long as the engine. */
MIVORA_ENGINE_EXPORT MivoraPluginRegistrar* mivora_engine_plugin_registrar(MivoraEngine* engine,
                                                                           const char* plugin_name);
MIVORA_ENGINE_EXPORT MivoraMessenger* mivora_plugin_registrar_messenger(MivoraPluginRegistrar* registrar);

/* The engine's messenger; lives as long as the engine. */
MIVORA_ENGINE_EXPORT MivoraMessenger* mivora_engine_messenger(MivoraEngine* engine);

/* Sets the host's handler for messages the module sends on `channel`; a NULL handler
 * removes it (later messages are answered as not implemented). */
MIVORA_ENGINE_EXPORT void mivora_messenger_set_handler(MivoraMessenger* messenger, const char* channel,
                                                       MivoraMessageHandler handler, void* user_data);

/* Sends a message to the module's handler of `channel`. `reply` may be NULL when the answer
 * is not wanted. Returns false when the message could not be delivered (no engine). */
MIVORA_ENGINE_EXPORT bool mivora_messenger_send(MivoraMessenger* messenger, const char* channel,
                                                const uint8_t* message, size_t size,
                                                MivoraReplyCallback reply, void* user_data);

/* Answers a message received by a host handler; the handle is invalid afterwards.
 * size 0 answers "not implemented". Every handle must be answered before the engine is
 * destroyed. */
MIVORA_ENGINE_EXPORT void mivora_messenger_send_response(MivoraMessenger* messenger, MivoraReplyHandle* reply,
                                                         const uint8_t* response, size_t size);

/* Calls `callback` once, after the view has drawn its next frame (while the view is hidden
 * there is nothing to draw, and it runs on the next pass of the event loop). A new call
 * replaces a callback that has not run yet. */
MIVORA_ENGINE_EXPORT void mivora_engine_set_next_frame_callback(MivoraEngine* engine, MivoraVoidCallback callback,
                                                                void* user_data);

/* Asks the view to draw a new frame even if nothing changed. */
MIVORA_ENGINE_EXPORT void mivora_engine_force_redraw(MivoraEngine* engine);

/* The system's font list changed (WM_FONTCHANGE): text is laid out again. */
MIVORA_ENGINE_EXPORT void mivora_engine_reload_system_fonts(MivoraEngine* engine);

/* Offers a message of the host's top-level window to the engine and its plug-ins first.
 * Returns true when they answered it, with the answer in *result; the host then returns it
 * from its window procedure. Never answers WM_DESTROY. On Linux there are no such messages
 * and it always returns false. */
MIVORA_ENGINE_EXPORT bool mivora_engine_handle_top_level_message(MivoraEngine* engine, void* window,
                                                                 uint32_t message, uintptr_t wparam,
                                                                 intptr_t lparam, intptr_t* result);

/* Runs the module's event loop until the module ends it, and returns its exit code
 * (non-zero when the application's start-up failed).
 * Windows: the toolkit's loop is the thread's Win32 message loop, so it also dispatches the
 * host window's messages; a host may call this instead of its own GetMessage loop, and it
 * returns when the host's window posts WM_QUIT. A host that keeps its own GetMessage loop
 * does not call this; the module's code then runs from that loop, and an exit code the
 * module sets is not seen by the host. */
MIVORA_ENGINE_EXPORT int mivora_engine_run(MivoraEngine* engine);

/* Destroys the view (if any) with its engine and the toolkit application. Pending replies
 * are dropped. The module stays loaded: unloading a toolkit library is not supported. */
MIVORA_ENGINE_EXPORT void mivora_engine_destroy(MivoraEngine* engine);

/* DPI of a monitor (an HMONITOR on Windows) for scaling the host window before any engine
 * exists; 96 where the platform has no per-monitor value (Linux). */
MIVORA_ENGINE_EXPORT uint32_t mivora_monitor_dpi(void* monitor);

/* After the host opened a console (Windows AllocConsole), points the module's own standard
 * output and error at it. Nothing to do on Linux, where host and module share one C run time. */
MIVORA_ENGINE_EXPORT void mivora_resync_output_streams(void);

#ifdef __cplusplus
}
#endif

#endif
