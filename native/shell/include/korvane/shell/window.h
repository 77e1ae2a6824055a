// Windows with their one web view, as the application core sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/shell/error.h"
#include "korvane/shell/image.h"

namespace korvane::shell {

class ShellHandle;

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// Whether `label` may name a window: one or more ASCII letters, digits, '-', '/', ':' or '_'.
bool valid_window_label(std::string_view label);
// "invalid window label \"{label}\": use letters, digits and - / : _ only"
std::string invalid_window_label_message(std::string_view label);
// "the window is closed": a window's operation once its toplevel has gone.
std::string window_closed_message();

// A window as the core describes it before it is built.
struct WindowDesc {
  std::string label;
  std::string page;  // a page of the application, e.g. "index.html" (served from the asset store)
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  bool resizable = true;
  bool centered = false;
  std::optional<Image> icon;
};

enum class WindowEventKind { Focused, Moved, Resized, CloseRequested, Destroyed };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Moved;
  bool focused = false;  // meaningful for Focused: gained (true) or lost (false)
};

// Which document a window's web view shows: a number that grows by one each time its main frame
// commits a new one (a navigation, a reload, the page loaded again in a new web process).
using PageSerial = std::uint64_t;

// Handle to a live window. Every operation may be called from any thread: the backend
// carries it out on the main loop and waits for its result.
class AppWindow {
 public:
  virtual ~AppWindow() = default;
  virtual const std::string& label() const = 0;
  virtual ShellHandle app_handle() const = 0;

  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<void> set_fullscreen(bool on) = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<void> unminimize() = 0;  // restore from minimised
  virtual Result<void> set_focus() = 0;
  virtual Result<std::string> url() = 0;  // the address the web view shows
  virtual Result<std::string> title() = 0;
  virtual Result<PageSerial> page_serial() = 0;  // the document shown now
  // Runs a script in the shown page and tells which document that is; an error while there is
  // none to run it in (its web process ended and the page is being loaded again, or restarting it
  // was given up).
  virtual Result<PageSerial> eval(std::string script) = 0;
};

using AppWindowPtr = std::shared_ptr<AppWindow>;

// Fluent window description, built on the main thread (setup hook).
class WindowBuilder {
 public:
  WindowBuilder(const ShellHandle& app, std::string label, std::string page);
  WindowBuilder& title(std::string t);
  WindowBuilder& inner_size(double w, double h);
  WindowBuilder& min_inner_size(double w, double h);
  WindowBuilder& resizable(bool r);
  WindowBuilder& center();
  // Fails when the picture cannot be a window icon (empty, or pixel count not width*height*4).
  Result<void> icon(Image image);
  Result<AppWindowPtr> build();

 private:
  std::shared_ptr<class AppRuntime> rt_;
  WindowDesc desc_;
};

}  // namespace korvane::shell
