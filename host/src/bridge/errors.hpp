// Every error text of the bridge that a page can see.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova::bridge {

// Thrown by command handlers; the dispatcher turns it into the call's error reply.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace text {
std::string not_allowed(std::string_view command);
std::string not_found(std::string_view command);
std::string invalid_args(std::string_view argument, std::string_view command, std::string_view reason);
std::string missing_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);
std::string invalid_type(std::string_view kind, std::string_view expected);
std::string invalid_resource(std::uint32_t rid);
std::string forbidden_path(std::string_view path);
std::string url_not_allowed(std::string_view url);
std::string scheme_not_supported(std::string_view scheme);
inline constexpr std::string_view kMissingChannelHeader = "missing channel id header";
inline constexpr std::string_view kChannelDataNotFound = "data not found";
}  // namespace text

}  // namespace kestrova::bridge
