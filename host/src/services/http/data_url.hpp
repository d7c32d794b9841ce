// "data:" URLs, which a request answers itself without any network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::services {

struct DataUrl {
  std::string media_type;  // "text/plain;charset=US-ASCII" when the URL names none
  std::string body;
};

// The content of "data:[<media type>][;base64],<data>"; nullopt when the URL is not of that form or its base64
// is damaged.
std::optional<DataUrl> decode_data_url(std::string_view url);

}  // namespace kestrova::services
