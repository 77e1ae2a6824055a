// Process-wide slots: the poisoned mark, and the browser sign-in attempt's deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "callback_listener.h"
#include "commands.h"
#include "fakes.h"
#include "sign_in.h"
#include "sign_in_clock.h"
#include "slot.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using shell::WindowEvent;
using shell::WindowEventKind;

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

TEST(KeptSessionTest, OnlyTheHomePageOfTheApplicationMeansAKeptSession) {
  const struct {
    const char* address;
    bool kept;
  } cases[] = {
      {"korvane://localhost/home.html", true},
      {"korvane://localhost/home.html?from=sign-in", true},
      {"korvane://localhost/home.html#top", true},
      {"korvane://localhost/index.html", false},
      {"korvane://localhost/", false},
      {"korvane://localhost/forgot-password.html", false},
      {"korvane://localhost/xhome.html", false},
      {"korvane://localhost/home.html.bak", false},
      {"korvane://localhost/pages/home.html", false},
      {"korvane://localhost:1/home.html", false},
      {"korvane://localhost.evil/home.html", false},
      {"http://127.0.0.1:8787/home.html", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shows_kept_session(c.address), c.kept) << c.address;
}

constexpr std::string_view CALLBACK = "GET /callback?jwt=theirs&email=them%40example.com HTTP/1.1\r\n\r\n";
const AuthResult THEIRS{"theirs", "them@example.com"};

class KeptSessionEndsTheSignIn : public SignInAttemptTest {
 protected:
  void show(const std::string& label, const std::string& address,
            WindowEventKind kind = WindowEventKind::PageShown) {
    on_main_page_shown(runtime->add_window(label), WindowEvent{kind, false, address});
  }
  std::shared_ptr<fakes::FakeRuntime> runtime = std::make_shared<fakes::FakeRuntime>();
};

TEST_F(KeptSessionEndsTheSignIn, APendingAttemptEndsAndALaterCallbackIsRefused) {
  store_app_url("korvane://localhost/index.html");  // the user pressed Google, then signed in with a password
  show("main", "korvane://localhost/home.html");
  EXPECT_FALSE(accept_callback_request(CALLBACK));
  EXPECT_EQ(AUTH_RESULT.take(), std::nullopt);
}

TEST_F(KeptSessionEndsTheSignIn, AResultThatNoSignInPageTookIsDropped) {
  store_app_url("korvane://localhost/index.html");
  ASSERT_TRUE(accept_callback_request(CALLBACK));
  show("main", "korvane://localhost/home.html");
  EXPECT_EQ(AUTH_RESULT.take(), std::nullopt);
}

TEST_F(KeptSessionEndsTheSignIn, ACallbackAcceptedJustBeforeTheSessionWasKeptStoresNothing) {
  // The listener has ended the attempt and is about to store its result when the session is kept.
  store_app_url("korvane://localhost/index.html");
  const auto attempt = end_pending_sign_in();
  ASSERT_TRUE(attempt);
  end_sign_in_for_kept_session();
  EXPECT_FALSE(AUTH_RESULT.store_for(*attempt, THEIRS));
  EXPECT_EQ(AUTH_RESULT.take(), std::nullopt);
}

TEST_F(KeptSessionEndsTheSignIn, AnAttemptStartedAfterwardsIsAcceptedAsBefore) {
  store_app_url("korvane://localhost/index.html");
  show("main", "korvane://localhost/home.html");
  show("main", "korvane://localhost/index.html");  // signed out
  store_app_url("korvane://localhost/index.html");
  clock.advance(1min);
  open_in_browser(runtime->handle(), "https://quillmere.example/desktop-auth.html");
  EXPECT_TRUE(accept_callback_request(CALLBACK));
  EXPECT_EQ(AUTH_RESULT.take(), THEIRS);
}

TEST_F(KeptSessionEndsTheSignIn, NoOtherPageWindowOrEventEndsIt) {
  const struct {
    const char* label;
    const char* address;
    WindowEventKind kind;
  } cases[] = {
      {"main", "korvane://localhost/index.html", WindowEventKind::PageShown},
      {"main", "korvane://localhost/forgot-password.html", WindowEventKind::PageShown},
      {"main", "http://127.0.0.1:8787/home-desktop.html", WindowEventKind::PageShown},
      {"main", "korvane://localhost/home.html", WindowEventKind::Focused},
      {"main", "korvane://localhost/home.html", WindowEventKind::Moved},
      {"other", "korvane://localhost/home.html", WindowEventKind::PageShown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.address);
    testing_clock::reset_slots();
    store_app_url("korvane://localhost/index.html");
    ASSERT_TRUE(accept_callback_request(CALLBACK));   // a result waits
    store_app_url("korvane://localhost/index.html");  // and a new attempt is pending
    show(c.label, c.address, c.kind);
    EXPECT_EQ(AUTH_RESULT.take(), THEIRS);
    EXPECT_TRUE(end_pending_sign_in());
  }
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
