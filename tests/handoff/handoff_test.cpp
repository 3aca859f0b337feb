#include "workbook/handoff/handoff.h"
#include "support/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qm::wb {
namespace {

using qm::test::Gate;

// Long enough for a thread that could go on to have gone on.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// Waits, within reason, until `count` reaches `value`.
void reach(const std::atomic<int>& count, int value) {
    for (int k = 0; k < 2000 && count.load() < value; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void put(char* data, int value) { std::memcpy(data, &value, sizeof value); }
int get(const char* data) {
    int value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

TEST(HandoffToThread, TakesEveryBufferInTheOrderSent) {
    std::vector<int> taken;  // the worker's until flush() returns
    HandoffToThread handoff(3, 64, [&](int, char* data) { taken.push_back(get(data)); });
    for (int k = 0; k < 1000; ++k) {
        put(handoff.data(handoff.acquire()), k);
        handoff.send();
    }
    handoff.flush();
    ASSERT_EQ(taken.size(), 1000u);
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(taken[static_cast<size_t>(k)], k);
}

TEST(HandoffToThread, BuffersAreTheirOwnAndTheSameUntilSent) {
    HandoffToThread handoff(3, 1 << 20, [](int, char*) {});
    EXPECT_EQ(handoff.buffers(), 3);
    EXPECT_EQ(handoff.bytes(), size_t{1} << 20);
    const int first = handoff.acquire();
    EXPECT_EQ(handoff.acquire(), first);
    handoff.send();
    const int second = handoff.acquire();
    EXPECT_NE(second, first);
    EXPECT_NE(handoff.data(first), handoff.data(second));
    handoff.data(second)[(1 << 20) - 1] = 'x';  // the whole buffer is there
    handoff.send();
    handoff.flush();
}

TEST(HandoffToThread, TheCallerWaitsWhenTheWholeRingIsSent) {
    Gate gate;
    std::atomic<int> taken{0};
    HandoffToThread handoff(2, 8, [&](int, char*) {
        gate.pass();
        ++taken;
    });
    std::atomic<int> sent{0};
    std::thread caller([&] {
        for (int k = 0; k < 5; ++k) {
            handoff.acquire();
            handoff.send();
            ++sent;
        }
        handoff.flush();
    });
    settle();
    // Two buffers sent (one held by the worker at the gate), the third not to be had.
    EXPECT_EQ(sent.load(), 2);
    EXPECT_EQ(taken.load(), 0);
    gate.open();
    caller.join();
    EXPECT_EQ(sent.load(), 5);
    EXPECT_EQ(taken.load(), 5);
}

TEST(HandoffToThread, TheWorkersFailureReachesTheCallerAndStopsTheTaking) {
    std::vector<int> taken;
    HandoffToThread handoff(3, 8, [&](int, char* data) {
        if (get(data) == 3) throw std::runtime_error("the disk is full");
        taken.push_back(get(data));
    });
    for (int k = 0; k < 10; ++k) {  // the ring keeps going round: no wait for a buffer never given back
        put(handoff.data(handoff.acquire()), k);
        handoff.send();
    }
    try {
        handoff.flush();
        FAIL() << "flush() did not rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the disk is full");
    }
    EXPECT_TRUE(handoff.failed());
    EXPECT_TRUE(handoff.failure() != nullptr);
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2}));
    // And again, for whoever asks later.
    EXPECT_THROW(handoff.flush(), std::runtime_error);
}

TEST(HandoffToThread, NoFailureUntilThereIsOne) {
    HandoffToThread handoff(3, 8, [](int, char*) {});
    handoff.acquire();
    handoff.send();
    handoff.flush();
    EXPECT_FALSE(handoff.failed());
    EXPECT_TRUE(handoff.failure() == nullptr);
}

TEST(HandoffToThread, DestroyedBeforeFlushDropsWhatWasNotTaken) {
    Gate gate;
    std::atomic<int> arrived{0}, taken{0};
    std::thread opener;
    {
        HandoffToThread handoff(3, 8, [&](int, char*) {
            ++arrived;
            gate.pass();
            ++taken;
        });
        for (int k = 0; k < 2; ++k) {
            handoff.acquire();
            handoff.send();
        }
        handoff.acquire();  // held by the caller, never sent
        while (arrived.load() == 0) std::this_thread::yield();
        // The worker holds the first at the gate; the gate opens while the hand-off is being
        // destroyed, which waits for that buffer and not for the one queued.
        opener = std::thread([&] {
            settle();
            gate.open();
        });
    }
    opener.join();
    EXPECT_EQ(taken.load(), 1);
}

TEST(HandoffToThread, NothingSent) {
    int calls = 0;
    {
        HandoffToThread handoff(3, 8, [&](int, char*) { ++calls; });
        handoff.flush();
        handoff.flush();
    }
    {
        HandoffToThread unused(1, 1, [&](int, char*) { ++calls; });
    }
    EXPECT_EQ(calls, 0);
}

TEST(HandoffToThread, RefusesAnEmptyRing) {
    EXPECT_THROW(HandoffToThread(0, 8, [](int, char*) {}), std::invalid_argument);
    EXPECT_THROW(HandoffToThread(3, 0, [](int, char*) {}), std::invalid_argument);
}

TEST(HandoffFromThread, GivesEveryBufferInTheOrderFilled) {
    int made = 0;  // the worker's
    HandoffFromThread handoff(4, 64, [&](int, char* data) {
        put(data, made);
        return ++made < 1000;
    });
    for (int k = 0; k < 1000; ++k) {
        const int buffer = handoff.next();
        ASSERT_GE(buffer, 0);
        ASSERT_EQ(get(handoff.data(buffer)), k);
    }
    EXPECT_EQ(handoff.next(), -1);
    EXPECT_EQ(handoff.next(), -1);
}

TEST(HandoffFromThread, TheWorkerWaitsWhenTheWholeRingIsFilled) {
    std::atomic<int> filled{0};
    HandoffFromThread handoff(3, 8, [&](int, char*) {
        ++filled;
        return true;
    });
    reach(filled, 3);
    settle();
    EXPECT_EQ(filled.load(), 3);
    handoff.next();  // held by the caller: not given back yet
    settle();
    EXPECT_EQ(filled.load(), 3);
    handoff.next();  // gives the first back
    reach(filled, 4);
    settle();
    EXPECT_EQ(filled.load(), 4);
}

TEST(HandoffFromThread, TheWorkersFailureComesAfterTheBuffersFilledBeforeIt) {
    int made = 0;
    HandoffFromThread handoff(4, 8, [&](int, char* data) -> bool {
        if (made == 5) throw std::runtime_error("the file cannot be read");
        put(data, made++);
        return true;
    });
    for (int k = 0; k < 5; ++k) {
        const int buffer = handoff.next();
        ASSERT_GE(buffer, 0);
        EXPECT_EQ(get(handoff.data(buffer)), k);
    }
    try {
        handoff.next();
        FAIL() << "next() did not rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the file cannot be read");
    }
    EXPECT_THROW(handoff.next(), std::runtime_error);
}

TEST(HandoffFromThread, TheCallerStopsEarly) {
    std::atomic<int> filled{0};
    {
        // An endless source: the worker waits for buffers the caller will never give back.
        HandoffFromThread handoff(3, 8, [&](int, char*) {
            ++filled;
            return true;
        });
        handoff.next();
        handoff.next();
    }
    const int atTheEnd = filled.load();
    EXPECT_GE(atTheEnd, 2);
    EXPECT_LE(atTheEnd, 4);
    settle();
    EXPECT_EQ(filled.load(), atTheEnd);  // the worker is gone
}

TEST(HandoffFromThread, DestroyedWhileTheWorkerFills) {
    Gate gate;
    std::thread opener;
    {
        HandoffFromThread handoff(2, 8, [&](int, char*) {
            gate.pass();
            return true;
        });
        opener = std::thread([&] {
            settle();
            gate.open();
        });
    }
    opener.join();
}

TEST(HandoffFromThread, NothingTaken) {
    {
        HandoffFromThread unused(4, 1 << 18, [](int, char*) { return true; });
    }
    {
        HandoffFromThread unused(4, 1 << 18, [](int, char*) { return false; });
    }
}

TEST(HandoffFromThread, AnEmptySourceGivesItsEndAlone) {
    // Nothing to read: the one buffer says so (its holder knows how), then there is no other.
    int calls = 0;
    HandoffFromThread handoff(4, 8, [&](int, char* data) {
        ++calls;
        put(data, 0);
        return false;
    });
    const int buffer = handoff.next();
    ASSERT_GE(buffer, 0);
    EXPECT_EQ(get(handoff.data(buffer)), 0);
    EXPECT_EQ(handoff.next(), -1);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qm::wb
