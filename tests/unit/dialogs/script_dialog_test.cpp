#include "korvane/shell/script_dialog.h"

#include <gtest/gtest.h>

namespace {

using namespace korvane::shell;
using Kind = ScriptDialogKind;
using Action = ScriptDialogAction;

TEST(ScriptDialog, OnlyQuestionsBeforeLeavingAPageReachTheGuardOrTheUser) {
  struct Case {
    Kind kind;
    bool guard_question;
    ScriptDialogDecision expected;
  };
  const Case cases[] = {
      // A page's dialogs are never shown, not even one whose message matches the guard's text.
      {Kind::alert, false, {Action::answer_unshown, false}},
      {Kind::alert, true, {Action::answer_unshown, false}},
      {Kind::confirm, false, {Action::answer_unshown, false}},
      {Kind::confirm, true, {Action::answer_unshown, false}},
      {Kind::prompt, false, {Action::answer_unshown, false}},
      {Kind::prompt, true, {Action::answer_unshown, false}},
      // Before leaving a page: ours goes to the guard, a page's own to the engine's dialog.
      {Kind::before_unload, true, {Action::ask_navigation_guard, false}},
      {Kind::before_unload, false, {Action::show, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_script_dialog(c.kind, c.guard_question), c.expected)
        << "kind " << static_cast<int>(c.kind) << ", guard's text " << c.guard_question;
  }
}

}  // namespace
