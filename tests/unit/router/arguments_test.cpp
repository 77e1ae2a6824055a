// The typed argument readers and the body's JSON: what each reader takes, and each rejection
// byte for byte, also through the request record's readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "korvane/shell/arguments.h"
#include "korvane/shell/command.h"

namespace korvane::shell {
namespace {

// What a reader gave, as one text: "ok <compact JSON of the value>" or "err <rejection>".
template <class T>
std::string shown(const ArgumentRead<T>& read) {
  if (!read.value) return "err " + read.rejection;
  // A successful read must also carry no rejection text.
  EXPECT_TRUE(read.rejection.empty());
  return "ok " + Json(*read.value).dump();
}

// Optional text has three outcomes: a rejection, absent ("ok none"), or a string.
std::string shown(const ArgumentRead<std::optional<std::string>>& read) {
  if (!read.value) return "err " + read.rejection;
  return *read.value ? "ok " + Json(**read.value).dump() : "ok none";
}

enum class Kind { Text, OptionalText, Boolean, Paths };

// The reader is built with command name "cmd", which appears in each rejection; key is not used
// for Paths, which read fixed keys.
std::string read(Kind kind, const Json& args, const std::string& key) {
  const ArgumentReader reader(args, "cmd");
  switch (kind) {
    case Kind::Text:
      return shown(reader.text(key));
    case Kind::OptionalText:
      return shown(reader.optional_text(key));
    case Kind::Boolean:
      return shown(reader.boolean(key));
    case Kind::Paths:
      return shown(reader.paths());
  }
  // Reached only for a value outside Kind; it gives the function a return on every path.
  return {};
}

// The rows show that a missing key and arguments that are not an object give the same "missing
// required key" text, and that a wrong type names the JSON type, with the value for numbers and
// booleans; the largest unsigned 64-bit value is printed in full. An empty key is a valid key.
// Optional text treats absent, null and a non-object as none. For paths, a "paths" array is
// preferred, "path" is used only as a string and only when "paths" is not an array, and an empty
// array is refused even when "path" is present.
TEST(ArgumentReaderTest, ReadsEachKindOrRejectsWithItsText) {
  struct Case {
    Kind kind;
    std::string args;  // JSON text
    std::string key;
    std::string want;
  };
  const std::string k = "err invalid args `k` for command `cmd`: ";
  const std::string missing_k = k + "command cmd missing required key k";
  const std::string p = "err invalid args `paths` for command `cmd`: ";
  const std::string missing_paths = p + "command cmd missing required key paths";
  const std::vector<Case> cases = {
      {Kind::Text, R"({"k":"v","x":1})", "k", R"(ok "v")"},
      {Kind::Text, R"({"k":""})", "k", R"(ok "")"},
      {Kind::Text, "{}", "k", missing_k},
      {Kind::Text, R"({"K":"v"})", "k", missing_k},
      {Kind::Text, R"(["k"])", "k", missing_k},
      {Kind::Text, R"("k")", "k", missing_k},
      {Kind::Text, "null", "k", missing_k},
      {Kind::Text, R"({"k":5})", "k", k + "invalid type: integer `5`, expected a string"},
      {Kind::Text, R"({"k":-3})", "k", k + "invalid type: integer `-3`, expected a string"},
      {Kind::Text, R"({"k":18446744073709551615})", "k",
       k + "invalid type: integer `18446744073709551615`, expected a string"},
      {Kind::Text, R"({"k":1.5})", "k", k + "invalid type: floating point `1.5`, expected a string"},
      {Kind::Text, R"({"k":false})", "k", k + "invalid type: boolean `false`, expected a string"},
      {Kind::Text, R"({"k":null})", "k", k + "invalid type: null, expected a string"},
      {Kind::Text, R"({"k":["v"]})", "k", k + "invalid type: sequence, expected a string"},
      {Kind::Text, R"({"k":{"v":1}})", "k", k + "invalid type: map, expected a string"},
      {Kind::Text, R"({"":"empty key"})", "", R"(ok "empty key")"},
      {Kind::OptionalText, R"({"k":"v"})", "k", R"(ok "v")"},
      {Kind::OptionalText, "{}", "k", "ok none"},
      {Kind::OptionalText, R"({"k":null})", "k", "ok none"},
      {Kind::OptionalText, "[1]", "k", "ok none"},
      {Kind::OptionalText, R"({"k":0})", "k", k + "invalid type: integer `0`, expected a string"},
      {Kind::OptionalText, R"({"k":true})", "k", k + "invalid type: boolean `true`, expected a string"},
      {Kind::Boolean, R"({"k":true})", "k", "ok true"},
      {Kind::Boolean, R"({"k":false})", "k", "ok false"},
      {Kind::Boolean, "{}", "k", missing_k},
      {Kind::Boolean, "[true]", "k", missing_k},
      {Kind::Boolean, R"({"k":"true"})", "k", k + "invalid type: string, expected a boolean"},
      {Kind::Boolean, R"({"k":1})", "k", k + "invalid type: integer `1`, expected a boolean"},
      {Kind::Boolean, R"({"k":null})", "k", k + "invalid type: null, expected a boolean"},
      {Kind::Paths, R"({"paths":["/a","/b"]})", "", R"(ok ["/a","/b"])"},
      {Kind::Paths, R"({"path":"/a"})", "", R"(ok ["/a"])"},
      {Kind::Paths, R"({"paths":["/a"],"path":"/b"})", "", R"(ok ["/a"])"},
      {Kind::Paths, R"({"paths":"/a","path":"/b"})", "", R"(ok ["/b"])"},
      {Kind::Paths, R"({"paths":["/a",1]})", "", p + "every path must be a string"},
      {Kind::Paths, R"({"paths":[]})", "", p + "no path given"},
      {Kind::Paths, R"({"paths":[],"path":"/a"})", "", p + "no path given"},
      {Kind::Paths, R"({"paths":"/a"})", "", missing_paths},
      {Kind::Paths, R"({"path":["/a"]})", "", missing_paths},
      {Kind::Paths, R"({"path":5})", "", missing_paths},
      {Kind::Paths, "{}", "", missing_paths},
      {Kind::Paths, R"([["/a"]])", "", missing_paths},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args + " " + c.key);
    EXPECT_EQ(read(c.kind, Json::parse(c.args), c.key), c.want);
  }
}

// An empty body counts as an empty object, and surrounding white space is allowed, but white space
// alone is not JSON. Trailing text, single quotes, bad UTF-8 in a string, NaN and trailing commas
// each give no value.
TEST(ArgumentReaderTest, TheBodyBecomesTheArguments) {
  EXPECT_EQ(parse_arguments(""), Json::object());
  EXPECT_EQ(parse_arguments(R"( {"a":[1,2]} )"), Json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(parse_arguments("null"), Json(nullptr));
  EXPECT_EQ(parse_arguments(R"("zo\u00eb")"), Json("zoë"));
  for (const char* body : {" ", "{", R"({"a":1}x)", "{'a':1}", "\"\xc3\"", "NaN", "[1,]"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(parse_arguments(body).has_value());
  }
  EXPECT_EQ(body_not_json_message("greet"), "invalid args for command `greet`: the body is not JSON");
}

// Keeps only the error of a result so that rows of different value types fit one vector.
template <class T>
Result<void> dropped(const Result<T>& read) {
  if (read) return {};
  return std::unexpected(read.error());
}

// The request record's readers reject with the call's own name, as an "invalid-args" error.
TEST(ArgumentReaderTest, TheRequestsReadersNameTheCall) {
  auto runtime = std::make_shared<fakes::FakeRuntime>();
  // The reply callback throws each reply away; only the request's argument readers are used.
  const CommandRequest request("plugin:url-opener|reveal_item_in_dir",
                               Json::parse(R"({"s":"x","b":true,"n":7,"paths":["/a"]})"), Caller{}, nullptr,
                               runtime->handle(), [](Reply) {});
  const std::string head = "invalid args `n` for command `plugin:url-opener|reveal_item_in_dir`: ";
  // The readers return results that compare with plain values directly.
  EXPECT_EQ(request.text_arg("s"), "x");
  EXPECT_EQ(request.optional_text_arg("s").value(), std::optional<std::string>("x"));
  EXPECT_EQ(request.optional_text_arg("none").value(), std::nullopt);
  EXPECT_EQ(request.bool_arg("b"), true);
  EXPECT_EQ(request.paths_arg(), std::vector<std::string>{"/a"});
  const std::vector<std::pair<Result<void>, std::string>> refused = {
      {dropped(request.text_arg("n")), head + "invalid type: integer `7`, expected a string"},
      {dropped(request.optional_text_arg("n")), head + "invalid type: integer `7`, expected a string"},
      {dropped(request.bool_arg("n")), head + "invalid type: integer `7`, expected a boolean"},
      {request.invalid_arg("n", "too odd"), head + "too odd"},
  };
  for (const auto& [result, text] : refused) {
    // ASSERT stops the row before error() is read from a result that holds a value.
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error().message, text);
  }
}

}  // namespace
}  // namespace korvane::shell
