#pragma once

#include <QCoro/QCoroTask>

// Keeps the display from blanking while a lesson runs. On Linux it asks the desktop's
// freedesktop screen saver service to hold off; where there is none (no session bus, no
// such service) it does nothing. Both calls complete once the service has answered and
// never fail: a display that blanks anyway is no reason to disturb a lesson.
namespace platform {

class KeepAwake {
public:
    static KeepAwake& instance();

    QCoro::Task<void> enable();
    QCoro::Task<void> disable();

private:
    KeepAwake() = default;
    QCoro::Task<void> release(uint cookie);

    // What the latest call asked for; an inhibition that arrives after a disable is released.
    bool wanted = false;
    bool requesting = false;
    std::optional<uint> cookie;
};

}  // namespace platform
