// PLACEHOLDER: replaced by the X11 global shortcut service. Refuses every registration.
#include "korvane/shell/shortcuts.h"

namespace korvane::shell {
namespace {

class RefusingShortcuts : public GlobalShortcuts {
 public:
  Result<void> register_shortcut(const Shortcut&) override {
    return fail("shortcut", "global shortcuts are not available");
  }
  Result<void> unregister_shortcut(const Shortcut&) override { return fail("shortcut", "not registered"); }
  bool is_registered(const Shortcut&) override { return false; }
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_global_shortcuts(GlobalShortcutOptions) {
  return std::make_unique<RefusingShortcuts>();
}

}  // namespace korvane::shell
