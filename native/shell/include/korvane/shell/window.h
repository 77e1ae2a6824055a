// Windows with their one web view, as the application sees them.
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

// A window as the application describes it before it is built.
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

// PageShown: the window's web view has committed a new document in its main frame (a
// navigation, a reload, the page loaded again in a new web process).
enum class WindowEventKind { Focused, Moved, Resized, CloseRequested, Destroyed, PageShown };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Moved;
  bool focused = false;   // meaningful for Focused: gained (true) or lost (false)
  std::string address{};  // meaningful for PageShown: the address of the document shown
};

// Which document a window's web view shows. The contract, which state kept for one document of a
// window (and not for the next) relies on:
// - the number grows by one each time the backend learns that the view's main frame has
//   committed a new document (a navigation, a reload, the page loaded again in a new web
//   process), before it reports that document (WindowEventKind::PageShown) or serves any call
//   that the document's scripts make; it never goes back;
// - page_serial() tells the document shown now, and eval() the document shown when it handed the
//   script over (a navigation that the web process has committed but not yet reported can take
//   the script instead: the engine tells no more);
// - the backend keeps this one count per window; every part of it that asks "which document"
//   reads it there. Script messages and bridge calls do not say which document sent them: a
//   caller's document is the one shown when its call is served.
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
  virtual Result<PageSerial> page_serial() = 0;  // the document shown now (PageSerial)
  // Runs a script in the shown page and tells which document that is (PageSerial); an error while
  // there is none to run it in (its web process ended and the page is being loaded again, or
  // restarting it was given up).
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
