// The fluent window description: records what the setup hook asks for; the runtime builds it.
// And the rule for window labels, which the runtime checks.
#include <string>
#include <utility>

#include "korvane/shell/shell_handle.h"
#include "korvane/shell/window.h"

namespace korvane::shell {

// A label must be non-empty and made only of ASCII letters, digits, '-', '/', ':' and '_'. "main"
// passes, while "main window" fails on the space.
bool valid_window_label(std::string_view label) {
  if (label.empty()) return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string invalid_window_label_message(std::string_view label) {
  std::string text = "invalid window label \"";
  text.append(label).append("\": use letters, digits and - / : _ only");
  return text;
}

std::string window_closed_message() { return "the window is closed"; }

// rt_ may be null when no application is running; build() reports that instead of the constructor.
WindowBuilder::WindowBuilder(const ShellHandle& app, std::string label, std::string page)
    : rt_(app.runtime()) {
  desc_.label = std::move(label);
  desc_.page = std::move(page);
}

WindowBuilder& WindowBuilder::title(std::string t) {
  desc_.title = std::move(t);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(double w, double h) {
  desc_.inner_size = LogicalSize{w, h};
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double w, double h) {
  desc_.min_inner_size = LogicalSize{w, h};
  return *this;
}

WindowBuilder& WindowBuilder::resizable(bool r) {
  desc_.resizable = r;
  return *this;
}

WindowBuilder& WindowBuilder::center() {
  desc_.centered = true;
  return *this;
}

// A zero width or height is refused first. Otherwise the pixel buffer is checked with
// fills_picture. The message gives width × height × 4 as the expected size, e.g. 1024 bytes for
// 16x16, computed in size_t.
Result<void> WindowBuilder::icon(Image image) {
  if (image.width == 0 || image.height == 0) return fail("window icon has no pixels");
  const auto expected = static_cast<std::size_t>(image.width) * image.height * 4;
  if (!fills_picture(image.width, image.height, image.rgba.size()))
    return fail("window icon of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                " needs " + std::to_string(expected) + " RGBA bytes, got " +
                std::to_string(image.rgba.size()));
  desc_.icon = std::move(image);
  return {};
}

// Moves desc_ into the runtime, so the description is handed over rather than copied and the
// runtime makes the window.
Result<AppWindowPtr> WindowBuilder::build() {
  if (!rt_) return fail("no running application");
  return rt_->create_window(std::move(desc_));
}

}  // namespace korvane::shell
