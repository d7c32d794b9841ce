// kestrova-bridge-server: the host's dispatcher and its window-free services behind a loopback HTTP port, so the
// web interface's modules can be tested in Node against the real host commands. Test-only; never shipped.
//
// It speaks the page transport of docs/bridge.md: POST /<encoded command> with the JSON (or raw) arguments and the
// Kestrova-Callback/Kestrova-Error headers; 200 JSON, 200 bytes, or 400 with the error's JSON text. Calls count as
// coming from the local pages of window "main". Messages the host sends to the page (channels, events) are
// queued; POST /__kestrova_poll returns the pending [callbackId, messageNumber] pairs, which the client then
// fetches with the channel command as a page would.
//
// Prints "listening <port>" on standard output once ready; ends when standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assets/page_lookup.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/wire.hpp"
#include "main/context.hpp"
#include "main/host_command.hpp"
#include "services/core/core_services.hpp"
#include "services/platform_services.hpp"

namespace {

using kestrova::bridge::Json;

// The page: what the host asks it to run is kept as deliveries to hand out on the next poll.
class QueuedPage final : public kestrova::bridge::Page {
 public:
  void eval(std::string script) override {
    // Scripts are "window.__KESTROVA__.receive(<id>, <number>);"
    unsigned long id = 0, number = 0;
    if (std::sscanf(script.c_str(), "window.__KESTROVA__.receive(%lu, %lu);", &id, &number) == 2) {
      std::scoped_lock guard(lock_);
      pending_.push_back(Json::array({id, number}));
    }
  }
  Json take() {
    std::scoped_lock guard(lock_);
    Json out = std::move(pending_);
    pending_ = Json::array();
    return out;
  }

 private:
  std::mutex lock_;
  Json pending_ = Json::array();
};

struct HttpRequest {
  std::string method, path;
  kestrova::bridge::Headers headers;
  std::string body;
};

bool read_request(int fd, HttpRequest& request) {
  std::string data;
  char buffer[65536];
  std::size_t header_end = std::string::npos;
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t line_end = data.find("\r\n");
  const std::string first = data.substr(0, line_end);
  const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
  request.method = first.substr(0, sp1);
  request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t content_length = 0;
  for (std::size_t pos = line_end + 2; pos < header_end;) {
    const std::size_t end = data.find("\r\n", pos);
    const std::string line = data.substr(pos, end - pos);
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (name == "content-length") content_length = std::stoul(value);
    request.headers.emplace_back(std::move(name), std::move(value));
    pos = end + 2;
  }
  request.body = data.substr(header_end + 4);
  while (request.body.size() < content_length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void write_response(int fd, int status, const std::string& type, const std::string& body) {
  const std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Bad Request") +
                           "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n";
  const std::string all = head + body;
  for (std::size_t sent = 0; sent < all.size();) {
    const ssize_t n = ::send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main() {
  using namespace kestrova;
  shell::HostContext context = kestrova_desktop_syncer::make_context();
  bridge::Runtime runtime(std::move(context.permissions), "kestrova://localhost");
  bridge::Dispatcher dispatcher(runtime);
  dispatcher.set_host_handler(kestrova_desktop_syncer::handle_host_command);
  dispatcher.add(services::make_path_service(context.config.identifier));
  dispatcher.add(services::make_event_service());
  dispatcher.add(services::make_app_service(context.package));
  dispatcher.add(services::make_resources_service());
  dispatcher.add(services::make_os_service());
  for (auto& service : services::make_platform_services(context.config)) dispatcher.add(std::move(service));
  for (const auto& service : dispatcher.services()) service->init(runtime);

  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(server, 64) != 0) {
    std::perror("bridge server");
    return 1;
  }
  ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  std::cout << "listening " << ntohs(address.sin_port) << std::endl;

  // Ends the process when the test runner goes away.
  std::thread([] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    std::_Exit(0);
  }).detach();

  auto page = std::make_shared<QueuedPage>();
  std::mutex main_thread;  // calls are dispatched one at a time, as on the event loop
  for (;;) {
    const int fd = ::accept(server, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([&, fd] {
      HttpRequest request;
      if (!read_request(fd, request) || request.method != "POST") {
        write_response(fd, 400, "text/plain", "\"bad request\"");
        ::close(fd);
        return;
      }
      if (request.path == "/__kestrova_poll") {
        write_response(fd, 200, "application/json", bridge::to_text(page->take()));
        ::close(fd);
        return;
      }
      bridge::Invocation call;
      call.command = assets::percent_decode(request.path.substr(1));
      call.headers = request.headers;
      call.page_url = "kestrova://localhost/";
      call.window_label = call.webview_label = "main";
      call.page = page;
      const std::string* type = call.header("content-type");
      std::promise<bridge::Response> answer;
      auto result = answer.get_future();
      bridge::Responder reply([&answer](bridge::Response r) { answer.set_value(std::move(r)); });
      try {
        call.args = bridge::parse_arguments(type ? *type : std::string_view(), request.body);
      } catch (const bridge::CommandError& error) {
        reply.reject(error.what());
      }
      if (!reply.answered()) {
        std::scoped_lock guard(main_thread);
        dispatcher.dispatch(std::move(call), reply);
      }
      const bridge::Response response = result.get();
      if (const auto* json = std::get_if<Json>(&response)) {
        write_response(fd, 200, "application/json", bridge::to_text(*json));
      } else if (const auto* bytes = std::get_if<bridge::Bytes>(&response)) {
        write_response(fd, 200, "application/octet-stream", std::string(bytes->begin(), bytes->end()));
      } else {
        write_response(fd, 400, "text/plain", bridge::to_text(Json(std::get<bridge::ErrorReply>(response).message)));
      }
      ::close(fd);
    }).detach();
  }
}
