/*
 * Checks how the host answers the greet command: the greeting text, the error message for each
 * kind of unreadable name, and silence on other command names. The tests share one helper, which
 * builds a call, passes it to handle_host_command and returns both the handled flag and the reply
 * that the responder received. Keeping the two apart lets a test tell a declined call from one
 * that was taken but answered wrongly.
 */
#include <gtest/gtest.h>

#include <optional>

#include "main/host_command.hpp"

namespace {

using kestrova::bridge::Bytes;
using kestrova::bridge::Call;
using kestrova::bridge::ErrorReply;
using kestrova::bridge::Json;
using kestrova::bridge::Payload;
using kestrova::bridge::Responder;
using kestrova::bridge::Response;

struct Outcome {
  bool handled = false;
  std::optional<Response> answer;
};

// The responder holds a reference to the local `outcome`, so this works only for a handler that
// answers before handle_host_command returns. An empty `answer` afterwards means that the
// responder was not called.
Outcome greet(std::string command, Payload args) {
  Outcome outcome;
  Call call{{}, Responder([&](Response r) { outcome.answer = std::move(r); }), nullptr};
  call.message.command = std::move(command);
  call.message.args = std::move(args);
  outcome.handled = kestrova_desktop_syncer::handle_host_command(std::move(call));
  return outcome;
}

const std::string kPrefix = "invalid args `name` for command `greet`: ";

TEST(Greet, AnswersWithTheNameUnchanged) {
  // The empty name is accepted and gives "Hello, ! You've been greeted from C++!"; the `extra` key
  // must not disturb the answer.
  for (const std::string name : {"Ada", "", "  two  blanks ", "quote \" and\nline", "Zoë 日本"}) {
    SCOPED_TRACE(name);
    const Outcome out = greet("greet", Json{{"name", name}, {"extra", 1}});
    ASSERT_TRUE(out.handled);
    ASSERT_TRUE(out.answer && std::holds_alternative<Json>(*out.answer));
    EXPECT_EQ(std::get<Json>(*out.answer), "Hello, " + name + "! You've been greeted from C++!");
  }
}

TEST(Greet, RejectsAnUnreadableNameWithTheReaderReason) {
  // Arguments that are not an object, such as an array or a bare string, are reported as lacking
  // the key, and so is `Name`, since keys are case-sensitive. With a null the key is there, so its
  // type is reported instead.
  const struct {
    Payload args;
    std::string reason;
  } rows[] = {
      {Json::object(), "command greet missing required key name"},
      {Json{{"Name", "Ada"}}, "command greet missing required key name"},
      {Json::array({"Ada"}), "command greet missing required key name"},
      {Json("Ada"), "command greet missing required key name"},
      {Json{{"name", nullptr}}, "invalid type: null, expected a borrowed string"},
      {Json{{"name", true}}, "invalid type: boolean `true`, expected a borrowed string"},
      {Json{{"name", false}}, "invalid type: boolean `false`, expected a borrowed string"},
      {Json{{"name", 42}}, "invalid type: integer `42`, expected a borrowed string"},
      {Json{{"name", -12}}, "invalid type: integer `-12`, expected a borrowed string"},
      {Json{{"name", 1.5}}, "invalid type: floating point `1.5`, expected a borrowed string"},
      {Json{{"name", Json::array({"Ada"})}}, "invalid type: sequence, expected a borrowed string"},
      {Json{{"name", Json::object()}}, "invalid type: map, expected a borrowed string"},
      {Bytes{1, 2, 3},
       "command greet expected a value for key name but the IPC call used a bytes payload"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    const Outcome out = greet("greet", row.args);
    ASSERT_TRUE(out.handled);
    ASSERT_TRUE(out.answer && std::holds_alternative<ErrorReply>(*out.answer));
    EXPECT_EQ(std::get<ErrorReply>(*out.answer).message, kPrefix + row.reason);
  }
}

TEST(Greet, DeclinesEveryOtherNameWithoutAnswering) {
  // Near misses in case, length and trailing blanks show that the name is compared whole.
  for (const std::string name : {"Greet", "GREET", "greet ", "gree", "hello", "xgreet", "greet|x", "Plugin:fs|read", ""}) {
    SCOPED_TRACE(name);
    const Outcome out = greet(name, Json{{"name", "Ada"}});
    EXPECT_FALSE(out.handled);
    EXPECT_FALSE(out.answer.has_value());
  }
}

}  // namespace
