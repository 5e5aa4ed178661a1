/*
 * Keeps a running total of queued bytes and each queue's share of it under one mutex. A request
 * that does not fit drops the largest share and is tried again, until it fits or the asking queue
 * is itself the one to lose. Refusing takes nothing, and the asker's earlier share stays counted
 * until it is given back.
 */
#include "localservice/documents_grpc/outbox_budget.h"

#include <algorithm>

namespace localservice {

bool OutboxBudget::take(const void* queue, std::size_t bytes, const std::function<void()>& evict)
{
    while (true) {
        std::function<void()> evictLargest;
        {
            std::lock_guard lock(mutex);
            if (total + bytes <= limit) {
                Share& share = shares[queue];
                share.bytes += bytes;
                if (!share.evict)
                    share.evict = evict;
                total += bytes;
                return true;
            }
            const auto largest = std::max_element(shares.cbegin(), shares.cend(), [](const auto& a, const auto& b) {
                return a.second.bytes < b.second.bytes;
            });
            const std::size_t own = shares.count(queue) ? shares.at(queue).bytes : 0;
            // With a limit of 100, A holding 60 and B holding 30, B asking for 20 would reach 50,
            // so A is evicted; asking for 30 would reach 60, no less than A, so B is refused.
            if (largest == shares.cend() || largest->first == queue || largest->second.bytes <= own + bytes)
                return false;
            // Its share is given back here, so that the loop ends whatever the queue does.
            evictLargest = largest->second.evict;
            total -= largest->second.bytes;
            shares.erase(largest);
        }
        // Unlocked: the queue takes its own lock to drop what it holds.
        evictLargest();
    }
}

void OutboxBudget::give(const void* queue, std::size_t bytes)
{
    std::lock_guard lock(mutex);
    const auto found = shares.find(queue);
    if (found == shares.end())
        return;
    // Capped at the share, so that neither count can wrap below zero.
    const std::size_t given = std::min(bytes, found->second.bytes);
    found->second.bytes -= given;
    total -= given;
}

void OutboxBudget::leave(const void* queue)
{
    std::lock_guard lock(mutex);
    const auto found = shares.find(queue);
    if (found == shares.end())
        return;
    total -= found->second.bytes;
    shares.erase(found);
}

std::size_t OutboxBudget::used() const
{
    std::lock_guard lock(mutex);
    return total;
}

}  // namespace localservice
