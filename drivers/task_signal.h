/* task_signal.h -- a value that one task moves on and another waits on:
 * the progress of the pre-scan, and the two positions of the cell queue.
 *
 * The value changes thousands of times a table and a wake-up is a system
 * call, so the waiting side says that it sleeps and the other side wakes
 * it only then (both sides use sequentially consistent order, so that
 * either the sleeper sees the new value or the setter sees the sleeper).
 */
#ifndef DRIVERS_TASK_SIGNAL_H
#define DRIVERS_TASK_SIGNAL_H

#include <atomic>
#include <cstdint>

struct TaskSignal {
    std::atomic<uint64_t> value{0};
    std::atomic<bool>     waited{false};

    /* Before the other task starts. */
    void Reset(uint64_t v)
    {
        value.store(v, std::memory_order_relaxed);
        waited.store(false, std::memory_order_relaxed);
    }
    uint64_t Get() const { return value.load(std::memory_order_acquire); }
    /* Publishes v (and what was written before it). */
    void Set(uint64_t v)
    {
        value.store(v, std::memory_order_seq_cst);
        if (waited.load(std::memory_order_seq_cst))
            value.notify_all();
    }
    /* Waits until the value is no longer old; returns the new one. */
    uint64_t WaitChange(uint64_t old)
    {
        waited.store(true, std::memory_order_seq_cst);
        if (value.load(std::memory_order_seq_cst) == old)
            value.wait(old, std::memory_order_acquire);
        waited.store(false, std::memory_order_relaxed);
        return Get();
    }
};

#endif
