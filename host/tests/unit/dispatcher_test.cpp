/*
 * Drives a Dispatcher with the real permission table and host handler but small fake services, and
 * checks who may call what and the exact error texts. Each test builds an Invocation with
 * from_main(), changes the page, origin or window where needed, and passes it to send(), which
 * blocks until the Responder is called. Channel messages take a second path: a script reaches the
 * recording page, and the message itself is then fetched with a separate command.
 */
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "bridge/dispatcher.hpp"
#include "main/host_command.hpp"

namespace kestrova::bridge {
namespace {

// Keeps the scripts instead of running them, so a test can read the message number out of them.
class RecordingPage final : public Page {
 public:
  void eval(std::string script) override { scripts.push_back(std::move(script)); }
  std::vector<std::string> scripts;
};

// "exit" is registered but expected to be refused, which shows that the refusal comes from the
// permission test and not from a missing command.
class FakeProcess final : public Service {
 public:
  FakeProcess() : Service("process") {
    on("restart", [this](Request&) {
      ++restarts;
      return Json(nullptr);
    });
    on("exit", [](Request&) -> Response { throw CommandError("must never run"); });
  }
  int restarts = 0;
};

// "version" is registered for a worker and "name" is not, so both ways of running a command are
// covered.
class FakeApp final : public Service {
 public:
  FakeApp() : Service("app") {
    on("name", [](Request&) { return Json("Kestrova Desktop Syncer"); });
    on("version", [](Request&) { return Json("0.0.5"); }, RunsOn::worker);
  }
};

class Resources final : public Service {
 public:
  Resources() : Service("resources") {
    on("close", [](Request& r) {
      r.runtime.resources.close(r.args.u32("rid"));
      return Json(nullptr);
    });
  }
};

// Sends on the channel before it answers, so the script is already recorded when send() returns.
class Tray final : public Service {
 public:
  Tray() : Service("tray") {
    on("new", [](Request& r) {
      const Channel channel = r.channel("handler");
      channel.send(Json{{"id", "tray"}, {"clicked", true}});
      return Json(channel.id());
    });
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : runtime(permissions::app_permission_table(), "kestrova://localhost"), dispatcher(runtime) {
    // The raw pointer is taken before the move, which leaves the unique_ptr empty; tests read the
    // restart count through it.
    auto process_service = std::make_unique<FakeProcess>();
    process = process_service.get();
    dispatcher.add(std::move(process_service));
    dispatcher.add(std::make_unique<FakeApp>());
    dispatcher.add(std::make_unique<Resources>());
    dispatcher.add(std::make_unique<Tray>());
    dispatcher.set_host_handler(kestrova_desktop_syncer::handle_host_command);
  }

  // A call that passes the page and window tests: local page, window "main", no origin set. Tests
  // spoil one field at a time to see it refused.
  Invocation from_main(std::string command, Json args = Json::object()) {
    Invocation call;
    call.command = std::move(command);
    call.args = std::move(args);
    call.page_url = "kestrova://localhost/app/site";
    call.window_label = call.webview_label = "main";
    call.page = page;
    return call;
  }

  // Waits on a future, so it works whichever thread answers. A command that never answers would
  // hang the test here, and a second answer would make set_value throw.
  Response send(Invocation call) {
    std::promise<Response> answer;
    auto result = answer.get_future();
    dispatcher.dispatch(std::move(call), Responder([&](Response r) { answer.set_value(std::move(r)); }));
    return result.get();
  }

  // Gives a placeholder for a successful reply, so a comparison fails with readable text instead
  // of an exception.
  static std::string error_of(const Response& response) {
    const auto* error = std::get_if<ErrorReply>(&response);
    return error ? error->message : "<no error>";
  }

  // Must stay declared before dispatcher, whose constructor takes it: members are built in
  // declaration order.
  Runtime runtime;
  Dispatcher dispatcher;
  FakeProcess* process = nullptr;
  std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
};

TEST_F(DispatcherTest, AdmitsGrantedCommandsAndRefusesTheRestBeforeLookingForThem) {
  // std::get throws when the reply is an error, so a refused call fails the test here.
  EXPECT_EQ(std::get<Json>(send(from_main("plugin:process|restart"))), nullptr);
  EXPECT_EQ(process->restarts, 1);

  // process|exit is registered and nosuch|thing is not, yet both get the same refusal: permission
  // is tested before the lookup. Only granted names and bare names get as far as "not found".
  const struct {
    std::string command, error;
  } rows[] = {
      {"plugin:process|exit", "Command plugin:process|exit not allowed by ACL"},
      {"plugin:window|center", "Command plugin:window|center not allowed by ACL"},
      {"plugin:nosuch|thing", "Command plugin:nosuch|thing not allowed by ACL"},
      {"plugin:x|greet", "Command plugin:x|greet not allowed by ACL"},
      // Granted, but the service does not exist or does not have the command.
      {"plugin:fs|read_text_file", "Command plugin:fs|read_text_file not found"},
      {"plugin:app|shell_version", "Command plugin:app|shell_version not found"},
      // Bare names go to the host's own handler, untested.
      {"hello", "Command hello not found"},
      {"Greet", "Command Greet not found"},
      {"Plugin:fs|read", "Command Plugin:fs|read not found"},
      {"", "Command  not found"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(error_of(send(from_main(row.command))), row.error);
  }
}

TEST_F(DispatcherTest, GreetIsAnsweredWithoutAPermissionTest) {
  EXPECT_EQ(std::get<Json>(send(from_main("greet", {{"name", "Ada"}}))),
            "Hello, Ada! You've been greeted from C++!");
  // Even a page from another site gets its greeting, as bare names skip the permission table.
  Invocation remote = from_main("greet", {{"name", "Ada"}});
  remote.page_url = "https://evil.test/";
  EXPECT_TRUE(std::holds_alternative<Json>(send(std::move(remote))));
}

TEST_F(DispatcherTest, NothingButTheLocalPagesOfWindowMainReachAService) {
  // The first address holds the local origin only in its path; the second starts with the same
  // characters but continues the host name, so a plain prefix comparison would admit it. The third
  // keeps the local page address and is refused for its origin alone, the fourth for its window
  // label.
  Invocation remote = from_main("plugin:app|name");
  remote.page_url = "https://evil.test/kestrova://localhost/";
  Invocation lookalike = from_main("plugin:app|name");
  lookalike.page_url = "kestrova://localhost.evil.test/";
  Invocation foreign_origin = from_main("plugin:app|name");
  foreign_origin.origin = "https://evil.test";
  Invocation second_window = from_main("plugin:app|name");
  second_window.window_label = second_window.webview_label = "second";
  for (Invocation* call : {&remote, &lookalike, &foreign_origin, &second_window})
    EXPECT_EQ(error_of(send(std::move(*call))), "Command plugin:app|name not allowed by ACL");

  // An origin that is set but equal to the local one is admitted, so the refusal above depends on
  // its value and not its presence.
  Invocation same_origin = from_main("plugin:app|name");
  same_origin.origin = "kestrova://localhost";
  EXPECT_EQ(std::get<Json>(send(std::move(same_origin))), "Kestrova Desktop Syncer");
}

TEST_F(DispatcherTest, WorkerCommandsAnswerFromThePool) {
  EXPECT_EQ(std::get<Json>(send(from_main("plugin:app|version"))), "0.0.5");
  EXPECT_TRUE(runtime.pool.started());
}

TEST_F(DispatcherTest, ArgumentErrorsNameTheArgumentAndTheCommand) {
  // The texts carry the bare command name "close" without its service. A missing key and a value
  // of the wrong type are told apart, and the string "7" is not converted to a number.
  EXPECT_EQ(error_of(send(from_main("plugin:resources|close", Json::object()))),
            "invalid args `rid` for command `close`: command close missing required key rid");
  EXPECT_EQ(error_of(send(from_main("plugin:resources|close", {{"rid", "7"}}))),
            "invalid args `rid` for command `close`: invalid type: string \"7\", expected u32");
}

TEST_F(DispatcherTest, ClosingAResourceTwiceFailsTheSecondTime) {
  const std::uint32_t rid = runtime.resources.add(std::make_shared<Resource>());
  EXPECT_EQ(std::get<Json>(send(from_main("plugin:resources|close", {{"rid", rid}}))), nullptr);
  EXPECT_EQ(error_of(send(from_main("plugin:resources|close", {{"rid", rid}}))),
            "The resource id " + std::to_string(rid) + " is invalid.");
  // The closed id is not handed out again, so a page that still holds it cannot reach a newer
  // resource.
  EXPECT_EQ(runtime.resources.add(std::make_shared<Resource>()), rid + 1);  // ids only grow
}

TEST_F(DispatcherTest, ChannelMessagesAreFetchedOnceThroughTheExemptChannelCommand) {
  // The number after "__CHANNEL__:" becomes the channel's id, which comes back as the answer and
  // as the first argument of the script.
  const Response created = send(from_main("plugin:tray|new", {{"handler", "__CHANNEL__:4242"}}));
  EXPECT_EQ(std::get<Json>(created), 4242);
  ASSERT_EQ(page->scripts.size(), 1u);
  EXPECT_EQ(page->scripts[0].rfind("window.__KESTROVA__.receive(4242, ", 0), 0u);
  ASSERT_EQ(runtime.channels.size(), 1u);

  // Without a number the header is left out altogether, which gives a different error from a
  // number that matches no message.
  const auto fetch = [&](std::optional<std::string> number, std::string url) {
    Invocation call = from_main("__kestrova_channel__", nullptr);
    call.page_url = std::move(url);  // exempt from the table: any page
    if (number) call.headers.emplace_back("kestrova-channel-id", *number);
    return send(std::move(call));
  };
  EXPECT_EQ(error_of(fetch(std::nullopt, "kestrova://localhost/")), "missing channel id header");
  EXPECT_EQ(error_of(fetch("99", "kestrova://localhost/")), "data not found");
  const std::string& script = page->scripts[0];
  // The message number is the text between the first ", " and the first ")": "receive(4242, 5)"
  // would give "5". It identifies the message, while 4242 identifies the channel.
  const std::string n = script.substr(script.find(", ") + 2, script.find(')') - script.find(", ") - 2);
  EXPECT_EQ(std::get<Json>(fetch(n, "https://elsewhere.test/")), (Json{{"id", "tray"}, {"clicked", true}}));
  // The same number fails the second time, even from a local page, because the first fetch took
  // the message away.
  EXPECT_EQ(error_of(fetch(n, "kestrova://localhost/")), "data not found");

  EXPECT_EQ(error_of(send(from_main("plugin:tray|new", {{"handler", "channel-7"}}))),
            "invalid args `handler` for command `new`: invalid type: string \"channel-7\", expected a channel");
}

}  // namespace
}  // namespace kestrova::bridge
