/* task_signal.h -- a value that one task moves on and another waits on:
 * the progress of the pre-scan, and the positions of the cell queues; and
 * a count that several tasks add to.
 *
 * The value changes thousands of times a table and a wake-up is a system
 * call, so the waiting tasks count themselves and the setter wakes them
 * only when there are any (both sides use sequentially consistent order,
 * so that either a sleeper sees the new value or the setter sees the
 * sleeper).  Several tasks may wait on one value at once.
 *
 * The values are 64 bits wide.  A 32-bit processor (the target's PowerPC)
 * has no lock-free 64-bit atomics: the compiler would call libatomic for
 * them, which the target system need not have.  There a lock and a
 * condition carry the value instead (TaskSignalOf<false>); both forms
 * behave alike, and the tests drive both on any processor.
 */
#ifndef PLATFORM_TASK_SIGNAL_H
#define PLATFORM_TASK_SIGNAL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

template <bool LockFree>
struct TaskSignalOf;

template <>
struct TaskSignalOf<true> {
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

template <>
struct TaskSignalOf<false> {
    mutable std::mutex lock;
    std::condition_variable moved;
    uint64_t value = 0;
    uint32_t waiters = 0;

    void Reset(uint64_t v)
    {
        std::lock_guard<std::mutex> hold(lock);
        value = v;
        waiters = 0;
    }
    uint64_t Get() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return value;
    }
    void Set(uint64_t v)
    {
        bool wake;
        {
            std::lock_guard<std::mutex> hold(lock);
            value = v;
            wake = waiters != 0;
        }
        if (wake)
            moved.notify_all();
    }
    void Bump()
    {
        bool wake;
        {
            std::lock_guard<std::mutex> hold(lock);
            value++;
            wake = waiters != 0;
        }
        if (wake)
            moved.notify_all();
    }
    uint64_t WaitChange(uint64_t old)
    {
        std::unique_lock<std::mutex> hold(lock);
        waiters++;
        moved.wait(hold, [&] { return value != old; });
        waiters--;
        return value;
    }
};

using TaskSignal = TaskSignalOf<std::atomic<uint64_t>::is_always_lock_free>;

/* A count that several tasks add to and one takes at the end. */
template <bool LockFree>
struct TaskCountOf;

template <>
struct TaskCountOf<true> {
    std::atomic<uint64_t> value{0};
    void Add(uint64_t n) { value.fetch_add(n, std::memory_order_relaxed); }
    uint64_t Get() const { return value.load(std::memory_order_relaxed); }
    uint64_t Take() { return value.exchange(0, std::memory_order_relaxed); }
};

template <>
struct TaskCountOf<false> {
    mutable std::mutex lock;
    uint64_t value = 0;
    void Add(uint64_t n)
    {
        std::lock_guard<std::mutex> hold(lock);
        value += n;
    }
    uint64_t Get() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return value;
    }
    uint64_t Take()
    {
        std::lock_guard<std::mutex> hold(lock);
        uint64_t v = value;
        value = 0;
        return v;
    }
};

using TaskCount = TaskCountOf<std::atomic<uint64_t>::is_always_lock_free>;

#endif
