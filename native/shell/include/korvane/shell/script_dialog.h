// Which script dialogs (alert, confirm, prompt, a question before leaving a page) the window shows.
// Our pages ask for none; the service's page in a frame may ask for them in a loop, and the engine
// would show them over the whole window under our page's address. So a page's alert, confirm and
// prompt are answered without being shown, as a dismissed dialog is: alert returns at once, confirm
// answers false, prompt answers null.
#pragma once

namespace korvane::shell {

enum class ScriptDialogKind { alert, confirm, prompt, before_unload };

enum class ScriptDialogAction {
  // Our own question before the main frame leaves one of our pages: the navigation guard answers it.
  ask_navigation_guard,
  // Shown by the engine; the user answers it.
  show,
  // Not shown: the page gets `confirmed` from a confirm, null from a prompt (no text is set), and an
  // alert returns.
  answer_unshown,
};

struct ScriptDialogDecision {
  ScriptDialogAction action;
  bool confirmed = false;
  friend bool operator==(const ScriptDialogDecision&, const ScriptDialogDecision&) = default;
};

// `guard_question`: the dialog's message is the text of the navigation guard's own question.
ScriptDialogDecision decide_script_dialog(ScriptDialogKind kind, bool guard_question);

}  // namespace korvane::shell
