// The HTTP service. `fetch` checks and keeps a request (its handle is the reply), `fetch_send` performs it on the
// worker pool and keeps the response body under a second handle, `fetch_read_body` hands the body over, and
// `fetch_cancel` aborts a request that has not been answered. Each handle is used up by the command that takes it.
//
// Defaults: redirections followed (at most 20, each target tested against the URL scope like the first URL, never
// from https to plain http), a 30-second connect time-out, a transfer ended once no byte has moved for 30 seconds,
// certificates always verified, the response decoded from any content encoding curl knows.
#include <glib.h>

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

#include "bridge/errors.hpp"
#include "services/http/curl.hpp"
#include "services/http/http_service.hpp"
#include "services/http/transfer.hpp"
#include "shell/main_thread.hpp"

namespace kestrova::services {

namespace {

using bridge::CommandError;
using bridge::Json;
using bridge::Request;
using bridge::RunsOn;
using http::PendingRequest;

// A response body the page has not read yet.
class ResponseBody final : public bridge::Resource {
 public:
  explicit ResponseBody(std::string body) : body(std::move(body)) {}
  std::string body;
};

class HttpService final : public bridge::Service {
 public:
  explicit HttpService(std::chrono::seconds stall) : Service("http"), stall_(stall) {
    on("fetch", [](Request& request) {
      http::RequestConfig config = http::read_config(request.args);
      const permissions::ScopeSet* scope = request.scope();
      if (std::string refusal = http::refusal_for(scope, config.url, true); !refusal.empty()) throw CommandError(refusal);
      config.scheme = *http::scheme_of(config.url);
      if (config.scheme != "data") {
        curl::Url url(curl::url());
        const CURLUcode parsed = url ? curl::url_set(url.get(), CURLUPART_URL, config.url.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
        if (parsed != CURLUE_OK) throw CommandError("invalid url: " + config.url + " (" + curl::url_strerror(parsed) + ")");
      }
      return Json(request.runtime.resources.add(std::make_shared<PendingRequest>(std::move(config), scope)));
    });

    on("fetch_send", [this](Request& request) -> bridge::Response {
      const std::uint32_t rid = request.args.u32("rid");
      std::shared_ptr<PendingRequest> pending;
      {
        // Taken and listed in one step, so that a cancel finds the request in one place or the other.
        std::scoped_lock guard(lock_);
        pending = request.runtime.resources.take<PendingRequest>(rid);
        in_flight_.emplace(rid, pending);
      }
      const Unlist unlist{*this, rid};
      if (pending->cancelled) throw CommandError(std::string(http::kCancelled));
      http::Answer answer = pending->config.scheme == "data" ? http::answer_data_url(pending->config) : http::perform(*pending, stall_);

      Json headers = Json::array();
      for (auto& [name, value] : answer.headers) headers.push_back({std::move(name), std::move(value)});
      const std::uint32_t body = request.runtime.resources.add(std::make_shared<ResponseBody>(std::move(answer.body)));
      return Json{{"status", answer.status},
                  {"statusText", std::move(answer.status_text)},
                  {"url", std::move(answer.url)},
                  {"headers", std::move(headers)},
                  {"rid", body}};
    }, RunsOn::worker);

    on("fetch_read_body", [](Request& request) -> bridge::Response {
      const auto response = request.runtime.resources.take<ResponseBody>(request.args.u32("rid"));
      return bridge::Bytes(response->body.begin(), response->body.end());
    });

    on("fetch_cancel", [this](Request& request) {
      const std::uint32_t rid = request.args.u32("rid");
      std::shared_ptr<PendingRequest> pending;
      {
        std::scoped_lock guard(lock_);
        auto it = in_flight_.find(rid);
        pending = it != in_flight_.end() ? it->second : request.runtime.resources.take<PendingRequest>(rid);
      }
      pending->cancelled = true;
      return Json(nullptr);
    });
  }

  // libcurl is opened ahead of the first request, on a worker, once the main loop first has nothing to do: the
  // window is then loading its page, so opening it holds nothing up, and the start's update check finds it ready.
  void init(bridge::Runtime& runtime) override {
    open_ahead_.start(G_PRIORITY_LOW, [&pool = runtime.pool] {
      pool.post([] {
        try {
          curl::open_library();
        } catch (const std::exception&) {
          // the first request says why
        }
      });
    });
  }

  // The host is ending: whatever is being sent is cancelled.
  void shutdown() override {
    open_ahead_.cancel();
    std::scoped_lock guard(lock_);
    for (auto& [rid, request] : in_flight_) request->cancelled = true;
  }

  // Its workers are done with this service before the service goes.
  ~HttpService() override {
    shutdown();
    std::unique_lock guard(lock_);
    sent_.wait(guard, [this] { return in_flight_.empty(); });
  }

 private:
  // Takes a request off the in-flight list when its send ends, however it ends.
  struct Unlist {
    HttpService& service;
    std::uint32_t rid;
    ~Unlist() {
      std::scoped_lock guard(service.lock_);
      service.in_flight_.erase(rid);
      service.sent_.notify_all();
    }
  };

  const std::chrono::seconds stall_;
  shell::IdleJob open_ahead_;  // the opening of libcurl, until the main loop comes to it
  std::mutex lock_;
  std::condition_variable sent_;
  std::map<std::uint32_t, std::shared_ptr<PendingRequest>> in_flight_;  // being sent, by request rid
};

}  // namespace

std::unique_ptr<bridge::Service> make_http_service(std::chrono::seconds stall) {
  return std::make_unique<HttpService>(stall);
}

}  // namespace kestrova::services
