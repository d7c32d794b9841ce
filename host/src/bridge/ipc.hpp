// What one command call is made of, on the host side: the message the page sent, the reply channel that takes
// exactly one answer, and the values that travel in both directions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrova::bridge {

// Ordered, so that objects keep the key order the page or a service gave them.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// Arguments of a call: a JSON value (normally an object of named arguments) or raw bytes.
using Payload = std::variant<Json, Bytes>;

// Request headers of the call, names in lower case.
using Headers = std::vector<std::pair<std::string, std::string>>;

// An error value: its JSON text (a JSON string) is what the page's promise is rejected with.
struct ErrorReply {
  std::string message;
};

// One answer to a call.
using Response = std::variant<Json, Bytes, ErrorReply>;

// JSON text as the page receives it. Invalid UTF-8 is replaced rather than thrown on.
std::string to_text(const Json& value);

// The page that sent a call; lets the host run script in it later (channel delivery, event emission).
// Implementations must accept calls from any thread.
class Page {
 public:
  virtual ~Page() = default;
  virtual void eval(std::string script) = 0;
  // The document the page shows: a number that changes whenever another document takes its place (a reload, a
  // navigation), so that what a document set up in the host can end with it. Any thread.
  virtual std::uint64_t document() const { return 0; }
};

// The reply channel of one call. Copies share one state: the first answer wins, later ones are dropped.
class Responder {
 public:
  using Sink = std::function<void(Response)>;

  explicit Responder(Sink sink);

  void resolve(Json value) const { answer(std::move(value)); }
  void resolve(Bytes bytes) const { answer(std::move(bytes)); }
  void reject(std::string message) const { answer(ErrorReply{std::move(message)}); }
  void answer(Response response) const;
  bool answered() const;

 private:
  struct State {
    mutable std::mutex lock;
    bool done = false;
    Sink sink;
  };
  std::shared_ptr<State> state_;
};

// Everything the page sent with one call.
struct Invocation {
  std::string command;     // exactly as sent
  Payload args = Json::object();
  Headers headers;
  std::string page_url;    // URL of the calling page
  std::string origin;      // the request's Origin header, empty when none was sent
  std::string window_label;
  std::string webview_label;
  std::shared_ptr<Page> page;

  const std::string* header(std::string_view name) const;
};

}  // namespace kestrova::bridge
