#include "korvane/shell/script_dialog.h"

namespace korvane::shell {

ScriptDialogDecision decide_script_dialog(ScriptDialogKind kind, bool guard_question) {
  switch (kind) {
    case ScriptDialogKind::before_unload:
      // Another page's question before leaving it stays the engine's.
      return {guard_question ? ScriptDialogAction::ask_navigation_guard : ScriptDialogAction::show};
    case ScriptDialogKind::alert:
    case ScriptDialogKind::confirm:
    case ScriptDialogKind::prompt:
      break;
  }
  return {ScriptDialogAction::answer_unshown, false};
}

}  // namespace korvane::shell
