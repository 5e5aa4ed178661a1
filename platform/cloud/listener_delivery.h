#pragma once

#include <QtGlobal>
#include <exception>

namespace cloud {

// Calls a listener's callback. A listener's own failure must not stop the others or leave
// the event loop, so it is logged and dropped here.
template <typename Callback, typename... Args>
void invokeListener(const Callback& callback, const Args&... args)
{
    try {
        if (callback)
            callback(args...);
    } catch (const std::exception& error) {
        qWarning("A document listener failed: %s", error.what());
    } catch (...) {
        qWarning("A document listener failed");
    }
}

}  // namespace cloud
