// The HTTP service ("http"): requests the page has the host make, with libcurl on the worker pool.
#pragma once

#include <chrono>
#include <memory>

#include "bridge/service.hpp"
#include "services/http/curl.hpp"

namespace kestrova::services {

// `stall`: how long a transfer may move no byte before it fails; shorter only in tests.
std::unique_ptr<bridge::Service> make_http_service(std::chrono::seconds stall = curl::kStallTime);

}  // namespace kestrova::services
