/*
 * Builds the bridge's error sentences by joining fixed wording with the names, values or ids a
 * caller passes in. The functions share one joining helper and keep no state between calls. They
 * only return text; raising or sending the error is left to the caller.
 */
#include "bridge/errors.hpp"

namespace kestrova::bridge::text {

namespace {
// Appends the parts from left to right through std::string::append, so a string_view needs no
// terminating null. A number has to be turned into text first, as invalid_resource does.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(parts), ...);
  return out;
}
}  // namespace

std::string not_allowed(std::string_view command) { return cat("Command ", command, " not allowed by ACL"); }
std::string not_found(std::string_view command) { return cat("Command ", command, " not found"); }
std::string invalid_args(std::string_view argument, std::string_view command, std::string_view reason) {
  return cat("invalid args `", argument, "` for command `", command, "`: ", reason);
}
std::string missing_key(std::string_view command, std::string_view key) {
  return cat("command ", command, " missing required key ", key);
}
std::string bytes_payload(std::string_view command, std::string_view key) {
  return cat("command ", command, " expected a value for key ", key, " but the IPC call used a bytes payload");
}
std::string invalid_type(std::string_view kind, std::string_view expected) {
  return cat("invalid type: ", kind, ", expected ", expected);
}
std::string invalid_resource(std::uint32_t rid) {
  return cat("The resource id ", std::to_string(rid), " is invalid.");
}
std::string forbidden_path(std::string_view path) { return cat("forbidden path: ", path); }
std::string url_not_allowed(std::string_view url) { return cat("url not allowed on the configured scope: ", url); }
std::string scheme_not_supported(std::string_view scheme) { return cat("scheme ", scheme, " not supported"); }

}  // namespace kestrova::bridge::text
