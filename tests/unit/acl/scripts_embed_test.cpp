// The bridge scripts are compiled in byte for byte, in the order the shell runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "korvane/generated/bridge_scripts.h"
#include "korvane/shell/app_origin.h"

namespace {

std::string file(const char* name) {
  std::ifstream in(std::string(KORVANE_BRIDGE_SCRIPTS_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BridgeScripts, CompiledInInOrder) {
  const auto scripts = korvane::generated::bridge_scripts();
  EXPECT_EQ(scripts[0], file("bridge.js"));
  EXPECT_EQ(scripts[1], file("global-shortcut.js"));
  EXPECT_EQ(scripts[2], file("url-opener.js"));
  EXPECT_NE(scripts[0].find("__KORVANE__"), std::string_view::npos);
  EXPECT_EQ(korvane::generated::frame_guard_script(), file("frame-guard.js"));
  EXPECT_EQ(korvane::generated::app_document_test(), file("app-document.js"));
}

// The frame guard tells our documents' ancestors, and the test that holds every page script tells
// our documents, by the origin that the shell serves them under.
TEST(BridgeScripts, TheFrameGuardAndTheDocumentTestKnowOurOrigin) {
  const std::string declared = "var APP_ORIGIN = '" + std::string(korvane::shell::APP_ORIGIN) + "';";
  EXPECT_NE(korvane::generated::frame_guard_script().find(declared), std::string_view::npos) << declared;
  const std::string passed = ", '" + std::string(korvane::shell::APP_ORIGIN) + "')";
  EXPECT_NE(korvane::generated::app_document_test().find(passed), std::string_view::npos) << passed;
}

}  // namespace
