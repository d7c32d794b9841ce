// The HTTP service. `fetch` checks and keeps a request (its handle is the reply), `fetch_send` performs it on the
// worker pool and keeps the response body under a second handle, `fetch_read_body` hands the body over, and
// `fetch_cancel` aborts a request that has not been answered. Each handle is used up by the command that takes it.
//
// Defaults: redirections followed (at most 20, each target tested against the URL scope like the first URL), a
// 30-second connect time-out, certificates always verified, the response decoded from any content encoding curl
// knows. SSL_CERT_FILE and SSL_CERT_DIR name the trusted authorities when set, as they do for OpenSSL's tools.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "permissions/url_scope.hpp"
#include "services/http/curl.hpp"
#include "services/http/data_url.hpp"
#include "services/http/http_service.hpp"

namespace kestrova::services {

namespace {

using bridge::CommandError;
using bridge::Json;
using bridge::Request;
using bridge::RunsOn;

constexpr long kMaxRedirections = 20;
constexpr long kConnectTimeoutMs = 30'000;
constexpr std::string_view kCancelled = "request cancelled";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// The scheme of an absolute URL in lower case ("https" of "HTTPS://x"), or nullopt when it has none.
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

// "" when `url` may be requested under `scope`, otherwise the refusal.
std::string refusal_for(const permissions::ScopeSet* scope, const std::string& url, bool data_allowed) {
  const auto scheme = scheme_of(url);
  if (!scheme) return "invalid url: " + url;
  if (!permissions::url_admitted(scope, url)) return bridge::text::url_not_allowed(url);
  if (*scheme != "http" && *scheme != "https" && !(data_allowed && *scheme == "data"))
    return bridge::text::scheme_not_supported(*scheme);
  return "";
}

std::string_view reason_phrase(long status) {
  static const std::map<long, std::string_view> kPhrases{
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Content Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {421, "Misdirected Request"},
      {422, "Unprocessable Content"}, {423, "Locked"}, {425, "Too Early"}, {426, "Upgrade Required"},
      {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {511, "Network Authentication Required"},
  };
  auto it = kPhrases.find(status);
  return it == kPhrases.end() ? std::string_view() : it->second;
}

struct RequestConfig {
  std::string method = "GET";
  std::string url;
  std::string scheme;
  bridge::Headers headers;
  std::optional<std::string> body;
  long max_redirections = kMaxRedirections;
  long connect_timeout_ms = kConnectTimeoutMs;
  std::string proxy;     // empty: the environment's proxy settings apply, as for any libcurl program
  std::string no_proxy;
};

// Reads the `clientConfig` argument of `fetch`.
RequestConfig read_config(const bridge::Args& args) {
  const Json& config = args.object("clientConfig");
  auto member = [&](const char* key) -> const Json* {
    auto it = config.find(key);
    return it == config.end() || it->is_null() ? nullptr : &*it;
  };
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
    out.method = standard ? upper : *method;
    if (!is_token(out.method)) throw CommandError("invalid HTTP method: " + *method);
  }
  if (const Json* headers = member("headers")) {
    if (!headers->is_array()) wrong("headers", *headers, "a sequence of [name, value] pairs");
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
  if (auto max = whole("maxRedirections")) out.max_redirections = static_cast<long>(std::min<std::uint64_t>(*max, 1000));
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

// A response body the page has not read yet.
class ResponseBody final : public bridge::Resource {
 public:
  explicit ResponseBody(std::string body) : body(std::move(body)) {}
  std::string body;
};

struct Answer {
  long status = 0;
  std::string status_text;
  std::string url;
  bridge::Headers headers;
  std::string body;
};

// What one transfer collects from libcurl's callbacks.
struct Transfer {
  Transfer(PendingRequest& request, CURL* easy, bool follow) : request(request), easy(easy), follow(follow) {}

  PendingRequest& request;
  CURL* easy;
  bool follow;
  long status = 0;
  std::string status_text;
  bridge::Headers headers;  // of the latest response only: a redirection starts them anew
  std::string body;
  std::string refusal;      // set when a redirection leads where the request may not go

  // Whether the redirection to `location` may be followed; sets `refusal` when not.
  bool may_follow(const std::string& location) {
    char* current = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
    curl::Url url(curl_url());
    if (!url || !current || curl_url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK) return true;
    if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
      return true;  // libcurl will not follow it either
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) return true;
    const curl::Text target(raw);
    refusal = refusal_for(request.scope, target.get(), false);
    return refusal.empty();
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found", "HTTP/2 200": a new response begins.
    transfer.headers.clear();
    transfer.status_text.clear();
    const auto first = line.find(' ');
    const std::string_view rest = first == std::string_view::npos ? std::string_view() : line.substr(first + 1);
    const auto second = rest.find(' ');
    transfer.status = std::atol(std::string(rest.substr(0, second)).c_str());
    if (second != std::string_view::npos) transfer.status_text = rest.substr(second + 1);
    return length;
  }
  if (line.empty()) return length;
  if ((line.front() == ' ' || line.front() == '\t') && !transfer.headers.empty()) {
    transfer.headers.back().second += " ";  // an old-style folded line continues the previous value
    transfer.headers.back().second += line.substr(line.find_first_not_of(" \t"));
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  transfer.headers.emplace_back(lower(line.substr(0, colon)), std::string(value));

  const bool redirect = transfer.status == 301 || transfer.status == 302 || transfer.status == 303 ||
                        transfer.status == 307 || transfer.status == 308;
  if (transfer.follow && redirect && transfer.headers.back().first == "location" &&
      !transfer.may_follow(transfer.headers.back().second))
    return 0;  // ends the transfer before libcurl follows
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<PendingRequest*>(user)->cancelled ? 1 : 0;
}

template <class Value>
void set(CURL* easy, CURLoption option, Value value) {
  const CURLcode code = curl_easy_setopt(easy, option, value);
  if (code != CURLE_OK) throw CommandError(std::string("cannot set up the request: ") + curl_easy_strerror(code));
}

Answer perform(PendingRequest& request) {
  const RequestConfig& config = request.config;
  curl::Easy handle(curl_easy_init());
  if (!handle) throw CommandError("cannot set up the request");
  CURL* easy = handle.get();
  Transfer transfer(request, easy, config.max_redirections > 0);
  char errors[CURL_ERROR_SIZE] = {};

  set(easy, CURLOPT_ERRORBUFFER, errors);
  set(easy, CURLOPT_URL, config.url.c_str());
  set(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(easy, CURLOPT_NOSIGNAL, 1L);
  set(easy, CURLOPT_FOLLOWLOCATION, transfer.follow ? 1L : 0L);
  set(easy, CURLOPT_MAXREDIRS, config.max_redirections);
  set(easy, CURLOPT_CONNECTTIMEOUT_MS, config.connect_timeout_ms);
  set(easy, CURLOPT_ACCEPT_ENCODING, "");
  set(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  set(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) set(easy, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) set(easy, CURLOPT_CAPATH, dir);
  if (!config.proxy.empty()) set(easy, CURLOPT_PROXY, config.proxy.c_str());
  if (!config.no_proxy.empty()) set(easy, CURLOPT_NOPROXY, config.no_proxy.c_str());

  if (config.method == "GET") {
    set(easy, CURLOPT_HTTPGET, 1L);
  } else if (config.method == "HEAD") {
    set(easy, CURLOPT_NOBODY, 1L);
  } else if (config.method != "POST") {
    set(easy, CURLOPT_CUSTOMREQUEST, config.method.c_str());
  }
  if (config.body || config.method == "POST") {
    // Given as a buffer, so libcurl never reads a body from anywhere else.
    set(easy, CURLOPT_POSTFIELDS, config.body ? config.body->data() : "");
    set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(config.body ? config.body->size() : 0));
  }

  curl::Slist headers;
  bool has_type = false, has_expect = false;
  for (const auto& [name, value] : config.headers) {
    has_type = has_type || lower(name) == "content-type";
    has_expect = has_expect || lower(name) == "expect";
    headers.append((value.empty() ? name + ";" : name + ": " + value).c_str());
  }
  if (config.body && !has_type) headers.append("Content-Type:");  // no made-up form type
  if (!has_expect) headers.append("Expect:");
  set(easy, CURLOPT_HTTPHEADER, headers.get());

  set(easy, CURLOPT_HEADERFUNCTION, on_header);
  set(easy, CURLOPT_HEADERDATA, &transfer);
  set(easy, CURLOPT_WRITEFUNCTION, on_body);
  set(easy, CURLOPT_WRITEDATA, &transfer);
  set(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  set(easy, CURLOPT_XFERINFODATA, &request);
  set(easy, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(easy);
  if (request.cancelled) throw CommandError(std::string(kCancelled));
  if (!transfer.refusal.empty()) throw CommandError(transfer.refusal);
  if (code != CURLE_OK)
    throw CommandError("request to " + config.url + " failed: " + (*errors ? errors : curl_easy_strerror(code)));

  Answer answer;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
  char* final_url = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &final_url);
  answer.url = final_url ? final_url : config.url;
  answer.status_text = transfer.status_text.empty() ? std::string(reason_phrase(answer.status)) : transfer.status_text;
  answer.headers = std::move(transfer.headers);
  answer.body = std::move(transfer.body);
  return answer;
}

Answer answer_data_url(const RequestConfig& config) {
  auto data = decode_data_url(config.url);
  if (!data) throw CommandError("invalid data url");
  Answer answer;
  answer.status = 200;
  answer.status_text = "OK";
  answer.url = config.url;
  answer.headers = {{"content-type", data->media_type}};
  answer.body = std::move(data->body);
  return answer;
}

class HttpService final : public bridge::Service {
 public:
  HttpService() : Service("http") {
    on("fetch", [](Request& request) {
      RequestConfig config = read_config(request.args);
      const permissions::ScopeSet* scope = request.scope();
      if (std::string refusal = refusal_for(scope, config.url, true); !refusal.empty()) throw CommandError(refusal);
      config.scheme = *scheme_of(config.url);
      if (config.scheme != "data") {
        curl::Url url(curl_url());
        const CURLUcode parsed = url ? curl_url_set(url.get(), CURLUPART_URL, config.url.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
        if (parsed != CURLUE_OK) throw CommandError("invalid url: " + config.url + " (" + curl_url_strerror(parsed) + ")");
      }
      return Json(request.runtime.resources.add(std::make_shared<PendingRequest>(std::move(config), scope)));
    });

    on("fetch_send", [this](Request& request) -> bridge::Response {
      const std::uint32_t rid = request.args.u32("rid");
      std::shared_ptr<PendingRequest> pending;
      {
        // Taken and listed in one step, so that a cancel finds the request in one place or the other.
        std::scoped_lock guard(lock_);
        pending = request.runtime.resources.take<PendingRequest>(rid);
        in_flight_.emplace(rid, pending);
      }
      const Unlist unlist{*this, rid};
      if (pending->cancelled) throw CommandError(std::string(kCancelled));
      Answer answer = pending->config.scheme == "data" ? answer_data_url(pending->config) : perform(*pending);

      Json headers = Json::array();
      for (auto& [name, value] : answer.headers) headers.push_back({std::move(name), std::move(value)});
      const std::uint32_t body = request.runtime.resources.add(std::make_shared<ResponseBody>(std::move(answer.body)));
      return Json{{"status", answer.status},
                  {"statusText", std::move(answer.status_text)},
                  {"url", std::move(answer.url)},
                  {"headers", std::move(headers)},
                  {"rid", body}};
    }, RunsOn::worker);

    on("fetch_read_body", [](Request& request) -> bridge::Response {
      const auto response = request.runtime.resources.take<ResponseBody>(request.args.u32("rid"));
      return bridge::Bytes(response->body.begin(), response->body.end());
    });

    on("fetch_cancel", [this](Request& request) {
      const std::uint32_t rid = request.args.u32("rid");
      std::shared_ptr<PendingRequest> pending;
      {
        std::scoped_lock guard(lock_);
        auto it = in_flight_.find(rid);
        pending = it != in_flight_.end() ? it->second : request.runtime.resources.take<PendingRequest>(rid);
      }
      pending->cancelled = true;
      return Json(nullptr);
    });
  }

  // The host is ending: whatever is being sent is cancelled.
  void shutdown() override {
    std::scoped_lock guard(lock_);
    for (auto& [rid, request] : in_flight_) request->cancelled = true;
  }

  // Its workers are done with this service before the service goes.
  ~HttpService() override {
    shutdown();
    std::unique_lock guard(lock_);
    sent_.wait(guard, [this] { return in_flight_.empty(); });
  }

 private:
  // Takes a request off the in-flight list when its send ends, however it ends.
  struct Unlist {
    HttpService& service;
    std::uint32_t rid;
    ~Unlist() {
      std::scoped_lock guard(service.lock_);
      service.in_flight_.erase(rid);
      service.sent_.notify_all();
    }
  };

  curl::Global curl_;
  std::mutex lock_;
  std::condition_variable sent_;
  std::map<std::uint32_t, std::shared_ptr<PendingRequest>> in_flight_;  // being sent, by request rid
};

}  // namespace

std::unique_ptr<bridge::Service> make_http_service() { return std::make_unique<HttpService>(); }

}  // namespace kestrova::services
