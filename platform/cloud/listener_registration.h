#pragma once

#include <functional>
#include <utility>

namespace cloud {

// The handle of a live listen. Removing it (explicitly or by destroying or overwriting
// the handle) guarantees that no callback of that listen runs afterwards, not even for
// an event that was already queued. Move-only.
class [[nodiscard]] ListenerRegistration {
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::function<void()> remover) : remover(std::move(remover)) {}
    ListenerRegistration(ListenerRegistration&& other) noexcept : remover(std::exchange(other.remover, {})) {}
    ListenerRegistration& operator=(ListenerRegistration&& other) noexcept
    {
        if (this != &other) {
            remove();
            remover = std::exchange(other.remover, {});
        }
        return *this;
    }
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;
    ~ListenerRegistration() { remove(); }

    // Stops the listen; later calls do nothing.
    void remove()
    {
        if (auto stop = std::exchange(remover, {}))
            stop();
    }
    bool isActive() const { return static_cast<bool>(remover); }

private:
    std::function<void()> remover;
};

}  // namespace cloud
