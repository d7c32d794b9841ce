// The URL opener ("shell"): `open` {path} shows a web, mail or phone address in the desktop's default program
// for it; any other address is refused. The service also brings the page script that sends links with target
// "_blank" here instead of into the window.
#pragma once

#include <memory>

#include "bridge/service.hpp"

namespace kestrova::services {

std::unique_ptr<bridge::Service> make_opener_service();

}  // namespace kestrova::services
