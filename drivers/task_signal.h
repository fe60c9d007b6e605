/* task_signal.h -- a value that one task moves on and another waits on:
 * the progress of the pre-scan, and the positions of the cell queues.
 *
 * The value changes thousands of times a table and a wake-up is a system
 * call, so the waiting tasks count themselves and the setter wakes them
 * only when there are any (both sides use sequentially consistent order,
 * so that either a sleeper sees the new value or the setter sees the
 * sleeper).  Several tasks may wait on one value at once.
 */
#ifndef DRIVERS_TASK_SIGNAL_H
#define DRIVERS_TASK_SIGNAL_H

#include <atomic>
#include <cstdint>

struct TaskSignal {
    std::atomic<uint64_t> value{0};
    std::atomic<uint32_t> waiters{0};   /* tasks asleep on it, or about to be */

    /* Before the other tasks start. */
    void Reset(uint64_t v)
    {
        value.store(v, std::memory_order_relaxed);
        waiters.store(0, std::memory_order_relaxed);
    }
    uint64_t Get() const { return value.load(std::memory_order_acquire); }
    /* Publishes v (and what was written before it). */
    void Set(uint64_t v)
    {
        value.store(v, std::memory_order_seq_cst);
        if (waiters.load(std::memory_order_seq_cst) != 0)
            value.notify_all();
    }
    /* Moves the value on by one, also when several tasks do so at once:
     * a change that tells the waiting tasks to look again. */
    void Bump()
    {
        value.fetch_add(1, std::memory_order_seq_cst);
        if (waiters.load(std::memory_order_seq_cst) != 0)
            value.notify_all();
    }
    /* Waits until the value is no longer old; returns the new one. */
    uint64_t WaitChange(uint64_t old)
    {
        waiters.fetch_add(1, std::memory_order_seq_cst);
        if (value.load(std::memory_order_seq_cst) == old)
            value.wait(old, std::memory_order_acquire);
        waiters.fetch_sub(1, std::memory_order_relaxed);
        return Get();
    }
};

#endif
