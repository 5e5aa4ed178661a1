#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>

namespace localservice {

// What the answers queued on all of the document service's calls may hold together, so
// that readers who stop reading cannot make the service hold more however many calls they
// open. Past the budget, the queue that holds the most loses its call (it may be the one
// asking), which frees its share; readers that keep up hold little and are not the ones cut.
// Thread-safe. A queue's `evict` is called without the budget's lock held; its share is
// already given back then, and what it gives back later is ignored.
class OutboxBudget {
public:
    explicit OutboxBudget(std::size_t limit) : limit(limit) {}

    // Takes `bytes` for `queue`; false when `queue` itself is the one to lose its call.
    bool take(const void* queue, std::size_t bytes, const std::function<void()>& evict);
    // Gives back part of what `queue` took.
    void give(const void* queue, std::size_t bytes);
    // Gives back all of it, as the queue ends.
    void leave(const void* queue);

    std::size_t used() const;

private:
    struct Share {
        std::size_t bytes = 0;
        std::function<void()> evict;
    };

    const std::size_t limit;
    mutable std::mutex mutex;
    std::size_t total = 0;
    std::map<const void*, Share> shares;
};

}  // namespace localservice
