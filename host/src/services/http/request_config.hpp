// A request as the page describes it to `fetch` (its `clientConfig`), and the tests every address of a request
// passes: the first one and each redirection's target.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/args.hpp"
#include "permissions/url_scope.hpp"

namespace kestrova::services::http {

inline constexpr long kMaxRedirections = 20;
inline constexpr long kConnectTimeoutMs = 30'000;

struct RequestConfig {
  std::string method = "GET";
  std::string url;
  std::string scheme;  // of `url`, in lower case
  bridge::Headers headers;
  std::optional<std::string> body;
  long max_redirections = kMaxRedirections;
  long connect_timeout_ms = kConnectTimeoutMs;
  std::string proxy;     // empty: the environment's proxy settings apply, as for any libcurl program
  std::string no_proxy;
};

// Reads the `clientConfig` argument of `fetch`; throws the invalid-args error or a CommandError.
RequestConfig read_config(const bridge::Args& args);

// The scheme of an absolute URL in lower case ("https" of "HTTPS://x"), or nullopt when it has none.
std::optional<std::string> scheme_of(std::string_view url);

// "" when `url` may be requested under `scope`, otherwise the refusal. `data_allowed`: whether a "data:" URL may
// be (the first address only; a redirection never leads to one).
std::string refusal_for(const permissions::ScopeSet* scope, const std::string& url, bool data_allowed);

std::string lower(std::string_view text);

}  // namespace kestrova::services::http
