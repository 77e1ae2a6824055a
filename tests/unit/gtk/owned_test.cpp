// The owners of owned.h against real GObjects: each reference is given back once, what a call
// hands back through a GError** reaches its owner, and a window's handlers stop with their
// connections.
#include "owned.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace korvane::shell::gtk;

// Null once the object has been finalized.
struct Watch {
  explicit Watch(GObject* object) : object(object) {
    g_object_add_weak_pointer(object, reinterpret_cast<gpointer*>(&this->object));
  }
  ~Watch() {
    if (object) g_object_remove_weak_pointer(object, reinterpret_cast<gpointer*>(&object));
  }
  GObject* object;
};

TEST(Owned, ObjectGoesWithItsLastOwner) {
  auto first = adopt(g_cancellable_new());
  Watch watch(G_OBJECT(first.get()));
  auto second = take_ref(first.get());
  first.reset();
  EXPECT_NE(watch.object, nullptr) << "finalized while an owner still holds it";
  second.reset();
  EXPECT_EQ(watch.object, nullptr) << "a reference was not given back";
}

TEST(Owned, OutParamHandsWhatTheCallSetToTheOwner) {
  GErrorPtr error;
  gchar* contents = nullptr;
  ASSERT_FALSE(g_file_get_contents("/nonexistent/korvane-owned-test", &contents, nullptr, out(error)));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));
  // A second call through the same owner replaces the first error (released, not leaked).
  GErrorPtr::pointer first = error.get();
  g_set_error_literal(out(error), G_IO_ERROR, G_IO_ERROR_FAILED, "second");
  EXPECT_NE(error.get(), first);
  EXPECT_STREQ(error->message, "second");
  // A call that sets nothing leaves the owner empty.
  g_clear_error(out(error));
  EXPECT_EQ(error, nullptr);
}

TEST(Owned, GlibFailureSaysWhatFailedAndWhy) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such thing"));
  const struct {
    const GError* error;
    std::string message;
  } cases[] = {
      {error.get(), "cannot open x: no such thing"},
      {nullptr, "cannot open x: no application to open it"},
  };
  for (const auto& c : cases) {
    auto failure = glib_failure("cannot open x", c.error, "no application to open it");
    EXPECT_EQ(failure.error().message, c.message);
    // Made here, not in the header that builds it.
    EXPECT_TRUE(std::string_view(failure.error().location.file_name()).ends_with("owned_test.cpp"));
  }
}

struct Counter {
  int cancelled = 0;
  static void on_cancelled(Counter* self, GCancellable*) { ++self->cancelled; }
};

TEST(SignalConnections, HandlersStopWhenDisconnectedOrGone) {
  auto cancellable = adopt(g_cancellable_new());
  Counter counter;
  {
    SignalConnections connections;
    connections.connect(cancellable.get(), "cancelled", Counter::on_cancelled, &counter);
    connections.connect(cancellable.get(), "cancelled", Counter::on_cancelled, &counter);
    g_cancellable_cancel(cancellable.get());
    EXPECT_EQ(counter.cancelled, 2) << "each handler gets the object it was connected with";
    g_cancellable_reset(cancellable.get());
    connections.disconnect();
    g_cancellable_cancel(cancellable.get());
    EXPECT_EQ(counter.cancelled, 2) << "a handler ran after disconnect()";
    g_cancellable_reset(cancellable.get());
    connections.connect(cancellable.get(), "cancelled", Counter::on_cancelled, &counter);
  }
  g_cancellable_cancel(cancellable.get());
  EXPECT_EQ(counter.cancelled, 2) << "a handler outlived its connections";
}

}  // namespace
