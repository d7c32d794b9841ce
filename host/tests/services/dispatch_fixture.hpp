// A dispatcher with the app's permission table and the services under test, answering calls as if they came
// from the local pages of window "main". For service tests that need no window.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "permissions/permission_table.hpp"

namespace kestrova::testing {

class RecordingPage final : public bridge::Page {
 public:
  void eval(std::string script) override {
    std::scoped_lock guard(lock);
    scripts.push_back(std::move(script));
  }
  std::uint64_t document() const override { return documents; }
  // A new document in the page (a reload).
  void load() { ++documents; }

  std::mutex lock;
  std::vector<std::string> scripts;
  std::atomic<std::uint64_t> documents{0};
};

class DispatchFixture {
 public:
  DispatchFixture() : DispatchFixture(permissions::app_permission_table()) {}
  explicit DispatchFixture(permissions::PermissionTable table)
      : runtime(std::move(table), "kestrova://localhost"), dispatcher(runtime) {}
  DispatchFixture(const DispatchFixture&) = delete;
  DispatchFixture& operator=(const DispatchFixture&) = delete;
  // Jobs still on the pool use the services: cut them short and finish them before the services go.
  ~DispatchFixture() { dispatcher.shutdown(); }

  void add(std::unique_ptr<bridge::Service> service) {
    service->init(runtime);
    dispatcher.add(std::move(service));
  }

  // Sends one call from window "main" and waits for its answer (also for commands that run on the pool).
  bridge::Response send(std::string command, bridge::Json args = bridge::Json::object()) {
    return send_payload(std::move(command), std::move(args));
  }

  bridge::Response send_payload(std::string command, bridge::Payload args, bridge::Headers headers = {}) {
    return start(std::move(command), std::move(args), std::move(headers)).get();
  }

  // Sends one call and returns at once; the future holds its answer.
  std::future<bridge::Response> start(std::string command, bridge::Payload args, bridge::Headers headers = {}) {
    bridge::Invocation call;
    call.command = std::move(command);
    call.args = std::move(args);
    call.headers = std::move(headers);
    call.page_url = "kestrova://localhost/";
    call.window_label = call.webview_label = "main";
    call.page = page;
    auto answer = std::make_shared<std::promise<bridge::Response>>();
    auto result = answer->get_future();
    dispatcher.dispatch(std::move(call), bridge::Responder([answer](bridge::Response r) { answer->set_value(std::move(r)); }));
    return result;
  }

  static std::string error_of(const bridge::Response& response) {
    const auto* error = std::get_if<bridge::ErrorReply>(&response);
    return error ? error->message : "<no error>";
  }
  static bridge::Json json_of(const bridge::Response& response) {
    const auto* json = std::get_if<bridge::Json>(&response);
    return json ? *json : bridge::Json("<not json: " + error_of(response) + ">");
  }

  bridge::Runtime runtime;
  bridge::Dispatcher dispatcher;
  std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
};

}  // namespace kestrova::testing
