// The setup hook: the sign-in listener's thread, F11, window "main". Its failures but the
// window's own are fatal errors (fatal.h).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "fatal.h"
#include "korvane/shell/shell_handle.h"
#include "threads.h"

namespace korvane {

shell::Result<void> setup_app(const shell::ShellHandle& app);

// The steps setup_app takes from outside; unit tests put fakes in their place.
struct SetupSteps {
  std::function<void(shell::ShellHandle)> listener;
  std::function<shell::Result<void>(std::function<void()>)> spawn_detached = spawn_detached_thread;
  std::function<std::span<const std::uint8_t>()> icon_png;
};
SetupSteps default_setup_steps();
shell::Result<void> setup_app_with(const shell::ShellHandle& app, const SetupSteps& steps);

}  // namespace korvane
