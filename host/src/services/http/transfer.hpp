// Performing one request of the HTTP service with libcurl (or answering a "data:" URL), on the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "bridge/resources.hpp"
#include "services/http/request_config.hpp"

namespace kestrova::services::http {

// A request the page has prepared and not yet had answered.
class PendingRequest final : public bridge::Resource {
 public:
  PendingRequest(RequestConfig config, const permissions::ScopeSet* scope)
      : config(std::move(config)), scope(scope) {}
  void close() override { cancelled = true; }

  const RequestConfig config;
  const permissions::ScopeSet* const scope;  // lives in the permission table, as long as the host
  std::atomic<bool> cancelled{false};
};

struct Answer {
  long status = 0;
  std::string status_text;
  std::string url;
  bridge::Headers headers;
  std::string body;
};

inline constexpr std::string_view kCancelled = "request cancelled";

// Sends the request and collects the whole answer. Every redirection's target is tested like the first address,
// and one from https to plain http is refused. Throws a CommandError: "request cancelled" once `cancelled` is set,
// a refusal, or "request to {url} failed: {reason}" (a transfer that moves no byte for `stall` fails so).
Answer perform(PendingRequest& request, std::chrono::seconds stall);

// The answer to a "data:" URL.
Answer answer_data_url(const RequestConfig& config);

}  // namespace kestrova::services::http
