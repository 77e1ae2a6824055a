#include "korvane/shell/engine_requests.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace korvane::shell;
using Request = EngineRequest;
using Answer = EngineAnswer;

TEST(EngineRequests, EveryRequestIsRefusedAndNoneIsShown) {
  struct Case {
    Request request;
    Answer expected;
  };
  const Case cases[] = {
      {Request::download, Answer::cancel},
      {Request::print, Answer::answer_unshown},
      // No sign-in dialog: the 401 reaches the page as it is.
      {Request::http_authentication, Answer::continue_without_credentials},
      {Request::permission, Answer::deny},
      {Request::permission_query, Answer::deny},
      {Request::new_window, Answer::no_view},
      {Request::file_chooser, Answer::cancel},
      {Request::fullscreen, Answer::deny},
  };
  std::set<Request> covered;
  for (const Case& c : cases) {
    EXPECT_EQ(decide_engine_request(c.request), c.expected) << "request " << static_cast<int>(c.request);
    covered.insert(c.request);
  }
  // A request added to the list gets a row here.
  for (Request r : ENGINE_REQUESTS) EXPECT_TRUE(covered.contains(r)) << "request " << static_cast<int>(r);
}

TEST(EngineRequests, ResponsesThatWouldBecomeDownloads) {
  struct Case {
    bool type_shown;
    const char* disposition;
    bool download;
  };
  const Case cases[] = {
      {true, "", false},
      {true, "inline", false},
      {true, " INLINE ; filename=a.html", false},
      {true, "attachment", true},
      {true, "Attachment; filename=\"thesis.odt\"", true},
      {true, "\tattachment\t;filename*=UTF-8''x", true},
      {true, "attachment;", true},
      // An unknown disposition counts as attachment.
      {true, "form-data; name=x", true},
      {true, "inlined", true},
      {true, "filename=thesis.odt", true},
      {true, "  ", false},
      // A type the engine cannot show is saved by it whatever the header says.
      {false, "", true},
      {false, "inline", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(response_is_download(c.type_shown, c.disposition), c.download)
        << "type shown " << c.type_shown << ", disposition \"" << c.disposition << "\"";
}

TEST(EngineRequests, ContextMenuLosesWhatDownloadsOrOpensWindows) {
  EXPECT_FALSE(context_menu_keeps(ContextMenuItem::download));
  EXPECT_FALSE(context_menu_keeps(ContextMenuItem::new_window));
  EXPECT_FALSE(context_menu_keeps(ContextMenuItem::inspector));
  EXPECT_TRUE(context_menu_keeps(ContextMenuItem::other));
}

}  // namespace
