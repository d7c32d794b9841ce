/*
 * Turns the page's description of a request into a `RequestConfig` and decides whether an address
 * may be requested. `read_config` checks the shape of the fields and stops at the first bad one by
 * throwing; it does not test the address against the scope. That is the work of `refusal_for`,
 * which returns its reason as text, so that the redirection check in the transfer code can use it
 * as well. Both the scheme test and the header code there rely on `lower` for comparing names
 * without regard to case.
 */
#include "services/http/request_config.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "bridge/errors.hpp"

namespace kestrova::services::http {

using bridge::CommandError;
using bridge::Json;

// Works byte by byte. The cast to unsigned char is needed because `tolower` is undefined for
// negative values, which a plain char above 0x7f can be.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Looks only at what precedes the first colon: "/a/b" has no scheme, while "localhost:8080" yields
// "localhost", which `refusal_for` then turns down as unsupported. An empty text has no colon, so
// `url[0]` is never read from it.
std::optional<std::string> scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
    return std::nullopt;
  const std::string_view scheme = url.substr(0, colon);
  const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
  return valid ? std::optional(lower(scheme)) : std::nullopt;
}

// The order decides which reason is given: an address outside the scope is reported as not allowed
// even when its scheme is unsupported too. A "data:" address has to pass the scope test like the
// others; `data_allowed` lifts only the scheme test.
std::string refusal_for(const permissions::ScopeSet* scope, const std::string& url, bool data_allowed) {
  const auto scheme = scheme_of(url);
  if (!scheme) return "invalid url: " + url;
  if (!permissions::url_admitted(scope, url)) return bridge::text::url_not_allowed(url);
  if (*scheme != "http" && *scheme != "https" && !(data_allowed && *scheme == "data"))
    return bridge::text::scheme_not_supported(*scheme);
  return "";
}

namespace {

// The characters HTTP permits in a method or header name. Blanks, colons and line breaks are not
// among them, so a name that passes cannot spill into another part of the request.
bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

}  // namespace

RequestConfig read_config(const bridge::Args& args) {
  const Json& config = args.object("clientConfig");
  // Absent and null count as the same, so an optional field that is null keeps its default. The
  // pointer leads into `config` and is good only as long as that is.
  auto member = [&](const char* key) -> const Json* {
    auto it = config.find(key);
    return it == config.end() || it->is_null() ? nullptr : &*it;
  };
  // Has to throw: the readers below go on to convert the value as if its kind had been right.
  auto wrong = [&](const char* key, const Json& value, std::string_view expected) {
    args.fail("clientConfig", std::string("field `") + key + "`: " +
                                  bridge::text::invalid_type(bridge::describe_kind(value), expected));
  };
  auto text = [&](const char* key) -> std::optional<std::string> {
    const Json* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrong(key, *value, "a string");
    return value->get<std::string>();
  };
  // Takes a number stored as signed too, provided it is not negative: 20 passes, -1 and 1.5 are
  // refused.
  auto whole = [&](const char* key) -> std::optional<std::uint64_t> {
    const Json* value = member(key);
    if (!value) return std::nullopt;
    if (!value->is_number_unsigned() && !(value->is_number_integer() && value->get<std::int64_t>() >= 0))
      wrong(key, *value, "u64");
    return value->get<std::uint64_t>();
  };

  RequestConfig out;
  const auto url = text("url");
  if (!url) args.fail("clientConfig", "missing field `url`");
  out.url = *url;
  if (auto method = text("method")) {
    // The standard methods in any case, as browsers take them; other methods exactly as given.
    const std::string upper = [&] {
      std::string u = *method;
      for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return u;
    }();
    const bool standard = upper == "DELETE" || upper == "GET" || upper == "HEAD" || upper == "OPTIONS" ||
                          upper == "POST" || upper == "PUT";
    // "post" becomes "POST", but "patch" stays "patch". The body check below and `perform` compare
    // with the upper-case names, so they depend on this step.
    out.method = standard ? upper : *method;
    if (!is_token(out.method)) throw CommandError("invalid HTTP method: " + *method);
  }
  if (const Json* headers = member("headers")) {
    if (!headers->is_array()) wrong("headers", *headers, "a sequence of [name, value] pairs");
    // Order and repeated names are kept, since the pairs go into a list and not a map.
    for (const Json& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        wrong("headers", pair, "a [name, value] pair");
      const std::string name = pair[0].get<std::string>();
      const std::string value = pair[1].get<std::string>();
      if (!is_token(name)) throw CommandError("invalid header name: " + name);
      // The value is never repeated in the message: it may be a credential.
      if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw CommandError("invalid header value for " + name);
      out.headers.emplace_back(name, value);
    }
  }
  // The bytes arrive as numbers: [72, 105] becomes the body "Hi". An empty array still sets
  // `body`, so it is refused for GET and HEAD like a longer one.
  if (const Json* data = member("data")) {
    if (!data->is_array()) wrong("data", *data, "a sequence of bytes");
    std::string body;
    body.reserve(data->size());
    for (const Json& byte : *data) {
      if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255)
        wrong("data", byte, "u8");
      body += static_cast<char>(byte.get<std::int64_t>());
    }
    out.body = std::move(body);
    if (out.method == "GET" || out.method == "HEAD") throw CommandError("a " + out.method + " request cannot have a body");
  }
  // Limited before the cast, so a huge number cannot overflow `long`: 5000 becomes 1000. With 0,
  // `perform` follows no redirection and the 3xx answer itself goes back.
  if (auto max = whole("maxRedirections")) out.max_redirections = static_cast<long>(std::min<std::uint64_t>(*max, 1000));
  // In milliseconds, at most one day (86,400,000), which fits even a 32-bit `long`.
  if (auto timeout = whole("connectTimeout"))
    out.connect_timeout_ms = static_cast<long>(std::min<std::uint64_t>(*timeout, 24ull * 3600 * 1000));
  if (const Json* proxy = member("proxy")) {
    if (proxy->is_string()) {
      out.proxy = proxy->get<std::string>();
    } else if (proxy->is_object() && proxy->contains("url") && (*proxy)["url"].is_string()) {
      out.proxy = (*proxy)["url"].get<std::string>();
      if (proxy->contains("noProxy") && (*proxy)["noProxy"].is_string())
        out.no_proxy = (*proxy)["noProxy"].get<std::string>();
    } else {
      wrong("proxy", *proxy, "a proxy URL or {url, noProxy}");
    }
  }
  return out;
}

}  // namespace kestrova::services::http
