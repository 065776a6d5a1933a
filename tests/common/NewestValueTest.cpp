#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "common/NewestValue.h"
#include "common/SerialQueue.h"

using namespace varrelin;

TEST(NewestValue, HandsOverOnlyTheNewestAndEachOnce) {
    NewestValue<int> slot;
    EXPECT_FALSE(slot.pending());
    EXPECT_EQ(slot.take(), std::nullopt);

    EXPECT_TRUE(slot.put(1)) << "nothing waited: the reader is to be scheduled";
    EXPECT_FALSE(slot.put(2)) << "one waits: the reader is already scheduled";
    EXPECT_FALSE(slot.put(3));
    EXPECT_TRUE(slot.pending());
    EXPECT_EQ(slot.take(), 3);
    EXPECT_FALSE(slot.pending());
    EXPECT_EQ(slot.take(), std::nullopt) << "a value is handed over once";

    EXPECT_TRUE(slot.put(4)) << "taken: the next put schedules the reader again";
    {
        auto locked = slot.lock();
        EXPECT_TRUE(locked.pending());
        EXPECT_FALSE(locked.put(5));
        EXPECT_EQ(locked.take(), 5);
        EXPECT_FALSE(locked.pending());
    }
    EXPECT_FALSE(slot.pending());
}

namespace {
// Counts its copies; the frames and previews handed over are too large to copy on the way.
struct Counted {
    int value = 0;
    int* copies = nullptr;
    Counted(int v, int* c) : value(v), copies(c) {}
    Counted(const Counted& o) : value(o.value), copies(o.copies) { ++*copies; }
    Counted(Counted&&) = default;
    Counted& operator=(const Counted& o) {
        value = o.value;
        copies = o.copies;
        ++*copies;
        return *this;
    }
    Counted& operator=(Counted&&) = default;
};
}  // namespace

TEST(NewestValue, MovesValuesThroughWithoutCopying) {
    int copies = 0;
    NewestValue<Counted> slot;
    slot.put(Counted(1, &copies));
    slot.put(Counted(2, &copies));
    const std::optional<Counted> v = slot.take();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->value, 2);
    EXPECT_EQ(copies, 0);

    NewestValue<std::unique_ptr<int>> owned;  // a value that can only move
    owned.put(std::make_unique<int>(7));
    std::optional<std::unique_ptr<int>> p = owned.take();
    ASSERT_TRUE(p && *p);
    EXPECT_EQ(**p, 7);
}

namespace {
constexpr int n = 8000;
// Every so often the writer lets the reader catch up, so that puts meet both an empty slot and a
// waiting value while the reader runs.
constexpr int catchUpEvery = 4;
template <class T>
void letTheReaderCatchUp(const NewestValue<T>& slot) {
    while (slot.pending()) std::this_thread::yield();
}
}  // namespace

// A writer on this thread and a reader on a queue scheduled only when nothing waited: every
// value is either handed over or replaced, each scheduled reader finds one, values arrive in
// order, and the last one always arrives.
TEST(NewestValue, AcrossThreadsEveryValueIsHandedOverOrReplaced) {
    NewestValue<int> slot;
    int scheduled = 0;  // written on this thread only
    int replaced = 0;
    int handed = 0;  // the reader's, on the queue
    int emptyRuns = 0;
    int last = 0;
    bool inOrder = true;
    {
        SerialQueue reader("varrelin.test");
        for (int i = 1; i <= n; ++i) {
            if (i % catchUpEvery == 0) letTheReaderCatchUp(slot);
            if (!slot.put(i)) {
                ++replaced;
                continue;
            }
            ++scheduled;
            reader.async([&] {
                const std::optional<int> v = slot.take();
                if (!v) {
                    ++emptyRuns;
                    return;
                }
                ++handed;
                if (*v <= last) inOrder = false;
                last = *v;
            });
        }
        reader.sync([] {});
    }
    EXPECT_EQ(emptyRuns, 0);
    EXPECT_EQ(handed, scheduled);
    EXPECT_EQ(handed + replaced, n);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(last, n);
    EXPECT_GE(scheduled, n / catchUpEvery);
    EXPECT_FALSE(slot.pending());
}

// Bookkeeping kept under the slot's lock agrees with what waits, as the camera's delivery count
// does: whenever nothing waits, every value the writer scheduled has been counted by the reader.
TEST(NewestValue, ACountKeptUnderTheLockAgreesWithTheSlot) {
    NewestValue<int> slot;
    int handed = 0;  // guarded by the slot's lock
    int scheduled = 0;
    int disagreements = 0;
    {
        SerialQueue reader("varrelin.test");
        for (int i = 1; i <= n; ++i) {
            if (i % catchUpEvery == 0) letTheReaderCatchUp(slot);
            auto locked = slot.lock();
            if (!locked.pending() && handed != scheduled) ++disagreements;
            if (!locked.put(i)) continue;
            ++scheduled;
            reader.async([&] {
                auto l = slot.lock();
                if (l.take()) ++handed;
            });
        }
        reader.sync([] {});
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_EQ(handed, scheduled);
    EXPECT_GE(scheduled, n / catchUpEvery);
}
