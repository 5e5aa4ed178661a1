#pragma once

#include <stdexcept>

namespace wm {

// A window or display operation that could not be done (no window, no display, an operation
// the window system refuses).
class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace wm
