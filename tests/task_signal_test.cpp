/* task_signal_test.cpp -- the values the load's tasks share: both forms
 * (lock-free atomics, and the lock a 32-bit processor takes; both here
 * where the processor has the first) carry values
 * beyond 32 bits whole, wake every waiter and lose no step when several
 * tasks move a value at once. */
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/task_signal.h"

namespace {

template <typename T>
class TaskShared : public ::testing::Test {};

template <bool LockFree>
struct Form {
    using Signal = TaskSignalOf<LockFree>;
    using Count = TaskCountOf<LockFree>;
};
/* the lock-free form only where the processor has lock-free 64-bit atomics
 * (elsewhere it would need libatomic) */
using Forms = std::conditional_t<std::atomic<uint64_t>::is_always_lock_free,
                                 ::testing::Types<Form<true>, Form<false>>, ::testing::Types<Form<false>>>;
TYPED_TEST_SUITE(TaskShared, Forms);

constexpr uint64_t HIGH = uint64_t{1} << 40;   /* beyond what 32 bits hold */

/* A setter moves the value past 2^32 step by step; waiters that wait for
 * each change see every value they wake to in order, and the last one. */
TYPED_TEST(TaskShared, WaitersSeeEveryValueUpToTheLastOne)
{
    typename TypeParam::Signal s;
    s.Reset(HIGH);
    constexpr uint64_t STEPS = 2000;
    std::vector<std::thread> waiters;
    std::vector<uint64_t> last(3, 0);
    std::vector<bool> ordered(3, true);
    for (size_t w = 0; w < last.size(); w++)
        waiters.emplace_back([&, w] {
            uint64_t seen = HIGH;
            while (seen != HIGH + STEPS) {
                uint64_t now = s.WaitChange(seen);
                if (now < seen)
                    ordered[w] = false;
                seen = now;
            }
            last[w] = seen;
        });
    for (uint64_t i = 1; i <= STEPS; i++)
        s.Set(HIGH + i);
    for (std::thread &t : waiters)
        t.join();
    for (size_t w = 0; w < last.size(); w++) {
        EXPECT_EQ(last[w], HIGH + STEPS) << w;
        EXPECT_TRUE(ordered[w]) << w;
    }
    EXPECT_EQ(s.Get(), HIGH + STEPS);
}

/* Bumps and additions from several tasks at once are all counted, also
 * past 32 bits. */
TYPED_TEST(TaskShared, ConcurrentStepsAreAllCounted)
{
    typename TypeParam::Signal s;
    typename TypeParam::Count c;
    s.Reset(UINT32_MAX);
    c.Add(UINT32_MAX);
    constexpr int TASKS = 4, EACH = 5000;
    std::vector<std::thread> tasks;
    for (int t = 0; t < TASKS; t++)
        tasks.emplace_back([&] {
            for (int i = 0; i < EACH; i++) {
                s.Bump();
                c.Add(HIGH);
            }
        });
    for (std::thread &t : tasks)
        t.join();
    EXPECT_EQ(s.Get(), uint64_t{UINT32_MAX} + TASKS * EACH);
    EXPECT_EQ(c.Get(), uint64_t{UINT32_MAX} + TASKS * EACH * HIGH);
    EXPECT_EQ(c.Take(), uint64_t{UINT32_MAX} + TASKS * EACH * HIGH);
    EXPECT_EQ(c.Get(), 0u);
}

} // namespace
