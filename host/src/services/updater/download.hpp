// The updater's transfers: one GET at a time with libcurl, its body handed over in chunks as it arrives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kestrova::services::updater_http {

// One GET. The body goes to `on_chunk` as it arrives, but only once the response status is known to be a
// success; any other status ends the transfer before its body is read. A body larger than `max_body` (announced
// or as it arrives) ends it too, before any of it that would pass the limit is handed over.
struct Get {
  std::string url;
  std::string accept;
  std::string user_agent;
  std::uint64_t max_body = 0;
  // Called once for a success within the limit, before the first chunk, with the announced length.
  std::function<void(std::optional<std::uint64_t> length)> on_head;
  std::function<void(std::span<const std::uint8_t>)> on_chunk;
  // Set while the transfer runs (the host is ending): the transfer stops.
  const std::atomic<bool>* cancelled = nullptr;
  std::chrono::seconds stall;  // how long it may move no byte before it fails
};

struct GetResult {
  std::optional<std::string> transport_error;  // no (whole) response; a stop asked for by a callback is none
  long status = 0;
  bool too_large = false;  // stopped at `max_body`
};

GetResult run(const Get& get);

}  // namespace kestrova::services::updater_http
