// Process-wide slots: the poisoned mark, and the browser sign-in attempt's deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "commands.h"
#include "fakes.h"
#include "sign_in.h"
#include "sign_in_clock.h"
#include "slot.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// A slot whose value counts its own copies and destructions, to show when values are released.
struct Tracked {
  static inline std::atomic<int> alive{0};
  int id = 0;
  Tracked() { ++alive; }
  explicit Tracked(int i) : id(i) { ++alive; }
  Tracked(const Tracked& o) : id(o.id) { ++alive; }
  Tracked(Tracked&& o) noexcept : id(o.id) { ++alive; }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) noexcept = default;
  ~Tracked() { --alive; }
};

TEST(SlotTest, StoreReplacesAndTakeEmpties) {
  Slot<std::optional<int>> slot;
  EXPECT_EQ(slot.take(), std::nullopt);
  slot.store(1);
  slot.store(2);
  EXPECT_EQ(slot.take(), 2);
  EXPECT_EQ(slot.take(), std::nullopt);
  EXPECT_FALSE(slot.poisoned());
}

TEST(SlotTest, AHolderThatThrowsPoisonsTheSlotForGood) {
  Slot<std::optional<int>> slot;
  slot.store(1);
  EXPECT_THROW(slot.with([](std::optional<int>& v) {
    v = 99;  // a half-made change must not be seen later
    throw std::runtime_error("failed while holding the lock");
  }),
               std::runtime_error);
  EXPECT_TRUE(slot.poisoned());
  EXPECT_EQ(slot.take(), std::nullopt);  // finds nothing
  slot.store(3);                         // dropped
  EXPECT_EQ(slot.take(), std::nullopt);
  bool ran = false;
  EXPECT_FALSE(slot.with([&](std::optional<int>&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(slot.poisoned());
}

TEST(SlotTest, AFailedThreadPoisonsTheSlotForOtherThreads) {
  Slot<std::optional<int>> slot;
  std::atomic<bool> holding{false};
  std::thread failing([&] {
    try {
      slot.with([&](std::optional<int>&) {
        holding = true;
        std::this_thread::sleep_for(50ms);
        throw std::logic_error("holder failed");
      });
    } catch (const std::logic_error&) {
    }
  });
  while (!holding) std::this_thread::yield();
  slot.store(5);  // waits for the failing holder, then is dropped
  failing.join();
  EXPECT_EQ(slot.take(), std::nullopt);
}

TEST(SlotTest, AnExceptionCaughtInsideTheHolderDoesNotPoison) {
  Slot<std::optional<int>> slot;
  slot.with([](std::optional<int>& v) {
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
      v = 4;
    }
  });
  EXPECT_FALSE(slot.poisoned());
  EXPECT_EQ(slot.take(), 4);
}

TEST(SlotTest, AStoreIntoAPoisonedSlotReleasesTheValue) {
  {
    Slot<std::optional<Tracked>> slot;
    try {
      slot.with([](auto&) { throw 1; });
    } catch (int) {
    }
    slot.store(Tracked(7));
    EXPECT_EQ(Tracked::alive, 0);
    slot.store(Tracked(8));
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(SlotTest, ConcurrentStoresAndTakesLoseNothing) {
  Slot<std::optional<int>> slot;
  std::atomic<int> taken{0};
  constexpr int N = 20000;
  std::thread producer([&] {
    for (int i = 0; i < N; ++i)
      while (true) {
        bool stored = false;
        slot.with([&](std::optional<int>& v) {
          if (!v) {
            v = i;
            stored = true;
          }
        });
        if (stored) break;
      }
  });
  int expected = 0;
  while (expected < N)
    if (auto v = slot.take()) {
      ASSERT_EQ(*v, expected++);
      ++taken;
    }
  producer.join();
  EXPECT_EQ(taken, N);
}

class SignInAttemptTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_clock::reset_slots(); }
  testing_clock::ManualClock clock;
};

TEST_F(SignInAttemptTest, PendingUntilItsDeadlineAndEndedByTheFirstAcceptance) {
  EXPECT_FALSE(end_pending_sign_in());  // none at start
  store_app_url("korvane://localhost/index.html");
  clock.advance(SIGN_IN_ATTEMPT_LIFETIME - 1ns);
  EXPECT_TRUE(end_pending_sign_in());
  EXPECT_FALSE(end_pending_sign_in());  // the attempt has ended
}

TEST_F(SignInAttemptTest, LapsesAtItsDeadline) {
  start_sign_in_attempt();
  clock.advance(SIGN_IN_ATTEMPT_LIFETIME);
  EXPECT_FALSE(end_pending_sign_in());
  start_sign_in_attempt();  // a new attempt after a lapsed one
  EXPECT_TRUE(end_pending_sign_in());
}

TEST_F(SignInAttemptTest, TheSecondCallMovesTheDeadline) {
  auto runtime = std::make_shared<fakes::FakeRuntime>();
  fakes::FakeUrlOpener opener(runtime->log);
  runtime->plugins.push_back(&opener);

  store_app_url("korvane://localhost/index.html");
  clock.advance(10min);
  open_in_browser(runtime->handle(), "https://quillmere.example/desktop-auth.html");
  clock.advance(SIGN_IN_ATTEMPT_LIFETIME - 1s);  // past the first deadline, not the second
  EXPECT_TRUE(end_pending_sign_in());

  store_app_url("korvane://localhost/index.html");
  clock.advance(10min);
  open_in_browser(runtime->handle(), "https://quillmere.example/desktop-auth.html");
  clock.advance(SIGN_IN_ATTEMPT_LIFETIME);  // exactly the second deadline
  EXPECT_FALSE(end_pending_sign_in());
}

TEST(PoisonedSlotsTest, APoisonedAttemptSlotTakesNoFurtherDeadline) {
  EXPECT_EXIT(
      {
        try {
          PENDING_SIGN_IN.with([](auto&) { throw std::runtime_error("holder failed"); });
        } catch (const std::runtime_error&) {
        }
        store_app_url("korvane://localhost/index.html");
        start_sign_in_attempt();
        std::_Exit(end_pending_sign_in() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvane
