// The HTTP service ("http"): requests the page has the host make, with libcurl on the worker pool.
#pragma once

#include <memory>

#include "bridge/service.hpp"

namespace kestrova::services {

std::unique_ptr<bridge::Service> make_http_service();

}  // namespace kestrova::services
