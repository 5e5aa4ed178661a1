#pragma once

#include "tests/support/child_process.h"
#include "tests/support/private_x_server.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

// A desktop as a tutor has one, on a display of the test's own: Xvfb, the openbox window
// manager framing windows with title bars, and the xcompmgr compositor. Built before the
// application object, whose DISPLAY it sets; `missing` names what could not be started
// (empty when the desktop is up), for the test to skip on.
class DesktopSession {
public:
    QString missing;

    explicit DesktopSession(const QString& screen = QStringLiteral("1280x800x24"))
    {
        for (const char* program : {"Xvfb", "openbox", "xcompmgr"}) {
            if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty()) {
                missing = QStringLiteral("%1 is needed (scripts/setup installs it).").arg(QLatin1String(program));
                return;
            }
        }
        server = std::make_unique<PrivateXServer>(screen);
        if (server->display.isEmpty()) {
            missing = QStringLiteral("Xvfb did not start.");
            return;
        }
        qputenv("DISPLAY", server->display.toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
        start(windowManager, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        start(compositor, QStringLiteral("xcompmgr"), {});
        // Both announce themselves on the root window once they manage the display.
        if (!waitForRootSign(false, "_NET_SUPPORTING_WM_CHECK") || !waitUntilWindowsAreFramed())
            missing = QStringLiteral("openbox did not take the display.");
        else if (!waitForRootSign(true, "_NET_WM_CM_S0"))
            missing = QStringLiteral("xcompmgr did not take the display.");
    }

    ~DesktopSession()
    {
        stopChildProcess(compositor);
        stopChildProcess(windowManager);
    }

private:
    void start(QProcess& process, const QString& program, const QStringList& arguments)
    {
        process.setProcessEnvironment(server->environment());
        // xcompmgr reports every window that goes while it looks at it.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStandardPaths::findExecutable(program), arguments);
        process.waitForStarted();
    }

    // The window manager announces itself before it is ready to take windows: a window
    // mapped in between stays unmapped. A probe window that gets its frame shows it is.
    bool waitUntilWindowsAreFramed()
    {
        xcb_connection_t* connection = xcb_connect(server->display.toUtf8().constData(), nullptr);
        bool framed = false;
        if (!xcb_connection_has_error(connection)) {
            xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            const xcb_window_t probe = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            QElapsedTimer waited;
            waited.start();
            // A failure bound only; the probe is mapped again until the manager takes it.
            while (!framed && waited.elapsed() < 30000) {
                xcb_map_window(connection, probe);
                xcb_query_tree_reply_t* tree =
                    xcb_query_tree_reply(connection, xcb_query_tree(connection, probe), nullptr);
                framed = tree && tree->parent != screen->root;
                std::free(tree);
                if (!framed)
                    QThread::msleep(20);
            }
            xcb_destroy_window(connection, probe);
            xcb_flush(connection);
        }
        xcb_disconnect(connection);
        return framed;
    }

    // Waits for a property on the root window, or a selection owner, of the given name.
    bool waitForRootSign(bool selection, const char* name)
    {
        xcb_connection_t* connection = xcb_connect(server->display.toUtf8().constData(), nullptr);
        bool seen = false;
        if (!xcb_connection_has_error(connection)) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
            QElapsedTimer waited;
            waited.start();
            // A failure bound only: a desktop that never comes up is reported, not waited on.
            while (atom && !seen && waited.elapsed() < 30000) {
                if (selection) {
                    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
                    seen = owner && owner->owner != XCB_NONE;
                    std::free(owner);
                } else {
                    xcb_get_property_reply_t* property = xcb_get_property_reply(
                        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
                    seen = property && xcb_get_property_value_length(property) > 0;
                    std::free(property);
                }
                if (!seen)
                    QThread::msleep(20);
            }
            std::free(atom);
        }
        xcb_disconnect(connection);
        return seen;
    }

    std::unique_ptr<PrivateXServer> server;
    QProcess windowManager;
    QProcess compositor;
};
