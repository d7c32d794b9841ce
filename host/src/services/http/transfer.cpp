/*
 * Runs one request through a libcurl easy handle and gathers the answer in memory. `perform` sets
 * the options and then blocks in libcurl, which calls back on the same thread: `on_header` and
 * `on_body` fill a `Transfer`, and `on_progress` watches the `cancelled` flag that another thread
 * may set. A redirection is judged when its Location header arrives, before libcurl acts on it; a
 * refusal is stored in the `Transfer` and thrown after libcurl has returned. A "data:" URL takes a
 * separate path that needs no network.
 */
#include "services/http/transfer.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "bridge/errors.hpp"
#include "services/http/curl.hpp"
#include "services/http/data_url.hpp"

namespace kestrova::services::http {

namespace {

using bridge::CommandError;

// Gives an empty text for a status not in the table, so callers need no special case. The views
// point at string literals and stay valid.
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

// What one transfer collects from libcurl's callbacks.
struct Transfer {
  Transfer(PendingRequest& request, CURL* easy, bool follow) : request(request), easy(easy), follow(follow) {}

  PendingRequest& request;
  CURL* easy;
  // False when no redirections are wanted; Location headers are then not judged, because libcurl
  // does not go there.
  bool follow;
  long status = 0;
  std::string status_text;
  bridge::Headers headers;  // of the latest response only: a redirection starts them anew
  std::string body;
  std::string refusal;      // set when a redirection leads where the request may not go

  // Whether the redirection to `location` may be followed; sets `refusal` when not. A target that does not parse
  // as written is refused here rather than left to libcurl, which mends some (a blank, say) and follows them.
  bool may_follow(const std::string& location) {
    char* current = nullptr;
    curl::easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
    curl::Url url(curl::url());
    char* raw = nullptr;
    // libcurl mends a relative target with a blank or a control character in it, too, where it resolves it.
    const bool written_as_uri = std::none_of(location.begin(), location.end(), [](char c) {
      return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7f;
    });
    // Setting a second URL on the same `url` resolves it against the first.
    // CURLU_NON_SUPPORT_SCHEME lets unknown schemes parse, so that `refusal_for` can name the
    // scheme instead of the address being reported as unparsable.
    if (!written_as_uri || !url || !current || curl::url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
        curl::url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl::url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) {
      refusal = "refused to follow a redirection to an address that does not parse: " + location;
      return false;
    }
    // libcurl allocates the string it returns in `raw`, and the caller has to release it; the
    // wrapper holds it from here on.
    const curl::Text target(raw);
    refusal = refusal_for(request.scope, target.get(), false);
    // Compares with the scheme of the request's own address, so `config.scheme` must already be
    // filled in, in lower case.
    if (refusal.empty() && request.config.scheme == "https" && scheme_of(target.get()) == "http")
      refusal = "refused to follow a redirection from https to http: " + std::string(target.get());
    return refusal.empty();
  }
};

// libcurl calls this once for each header line, with text that is not zero-terminated. Returning
// `length` lets the transfer go on; another number ends it with a write error.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found", "HTTP/2 200": a new response begins.
    transfer.headers.clear();
    transfer.status_text.clear();
    // For "HTTP/1.1 404 Not Found", `rest` is "404 Not Found" and `second` is 3, giving 404 and
    // "Not Found". "HTTP/2 200" has no second blank: the status is 200 and the text stays empty,
    // for `perform` to fill from the table.
    const auto first = line.find(' ');
    const std::string_view rest = first == std::string_view::npos ? std::string_view() : line.substr(first + 1);
    const auto second = rest.find(' ');
    transfer.status = std::atol(std::string(rest.substr(0, second)).c_str());
    if (second != std::string_view::npos) transfer.status_text = rest.substr(second + 1);
    return length;
  }
  // The blank line that closes a header block.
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
  // Names are stored in lower case, which the "location" test below depends on. A repeated header
  // gets an entry of its own.
  transfer.headers.emplace_back(lower(line.substr(0, colon)), std::string(value));

  // libcurl follows the Location of every 3xx answer, whatever its status.
  const bool redirect = transfer.status >= 300 && transfer.status <= 399;
  if (transfer.follow && redirect && transfer.headers.back().first == "location" &&
      !transfer.may_follow(transfer.headers.back().second))
    return 0;  // ends the transfer before libcurl follows
  return length;
}

// Appends by length, so zero bytes survive. Returning the full count tells libcurl that everything
// was taken.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

// A non-zero result makes libcurl abort. `user` is the request here, not the `Transfer` the other
// callbacks get.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<PendingRequest*>(user)->cancelled ? 1 : 0;
}

// libcurl reads the value as the type the option calls for, so numbers have to be passed as `long`
// or `curl_off_t`, hence 1L and not 1.
template <class Value>
void set(CURL* easy, CURLoption option, Value value) {
  const CURLcode code = curl::easy_setopt(easy, option, value);
  if (code != CURLE_OK) throw CommandError(std::string("cannot set up the request: ") + curl::easy_strerror(code));
}

}  // namespace

// Tests only the targets of redirections; the caller must have put `config.url` through
// `refusal_for` before.
Answer perform(PendingRequest& request, std::chrono::seconds stall) {
  const RequestConfig& config = request.config;
  curl::Easy handle(curl::easy_init());
  if (!handle) throw CommandError("cannot set up the request");
  CURL* easy = handle.get();
  Transfer transfer(request, easy, config.max_redirections > 0);
  char errors[CURL_ERROR_SIZE] = {};

  if (const CURLcode code = curl::set_common(easy, config.url, stall); code != CURLE_OK)
    throw CommandError(std::string("cannot set up the request: ") + curl::easy_strerror(code));
  set(easy, CURLOPT_ERRORBUFFER, errors);
  set(easy, CURLOPT_URL, config.url.c_str());
  set(easy, CURLOPT_FOLLOWLOCATION, transfer.follow ? 1L : 0L);
  set(easy, CURLOPT_MAXREDIRS, config.max_redirections);
  set(easy, CURLOPT_CONNECTTIMEOUT_MS, config.connect_timeout_ms);
  set(easy, CURLOPT_ACCEPT_ENCODING, "");
  // Set only when given: libcurl takes an empty proxy string as an order to use none, which would
  // override the environment.
  if (!config.proxy.empty()) set(easy, CURLOPT_PROXY, config.proxy.c_str());
  if (!config.no_proxy.empty()) set(easy, CURLOPT_NOPROXY, config.no_proxy.c_str());

  // HEAD needs its own option, as a mere change of the method word would leave libcurl waiting for
  // a body. POST is missing here because setting the post fields below selects it.
  if (config.method == "GET") {
    set(easy, CURLOPT_HTTPGET, 1L);
  } else if (config.method == "HEAD") {
    set(easy, CURLOPT_NOBODY, 1L);
  } else if (config.method != "POST") {
    set(easy, CURLOPT_CUSTOMREQUEST, config.method.c_str());
  }
  // The size is passed explicitly because a body may contain zero bytes. libcurl does not copy the
  // buffer; it lives in the request's constant `config`, which outlasts the transfer. A POST
  // without a body sends an empty one.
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
    // In libcurl's header list "X-A;" sends X-A with an empty value, while "X-A:" would remove the
    // header.
    headers.append((value.empty() ? name + ";" : name + ": " + value).c_str());
  }
  if (config.body && !has_type) headers.append("Content-Type:");  // no made-up form type
  // Stops libcurl from adding "Expect: 100-continue" to larger bodies and waiting for the server's
  // go-ahead, unless the page set the header itself.
  if (!has_expect) headers.append("Expect:");
  set(easy, CURLOPT_HTTPHEADER, headers.get());

  set(easy, CURLOPT_HEADERFUNCTION, on_header);
  set(easy, CURLOPT_HEADERDATA, &transfer);
  set(easy, CURLOPT_WRITEFUNCTION, on_body);
  set(easy, CURLOPT_WRITEDATA, &transfer);
  set(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  set(easy, CURLOPT_XFERINFODATA, &request);
  set(easy, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl::easy_perform(easy);
  // Checked in this order because cancelling and refusing both end the transfer with a general
  // libcurl error, which would hide the real reason. A cancellation that comes just as the
  // transfer succeeds still counts.
  if (request.cancelled) throw CommandError(std::string(kCancelled));
  if (!transfer.refusal.empty()) throw CommandError(transfer.refusal);
  if (code != CURLE_OK)
    throw CommandError("request to " + config.url + " failed: " + (*errors ? errors : curl::easy_strerror(code)));

  Answer answer;
  curl::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
  char* final_url = nullptr;
  // The last address after redirections. The string belongs to the handle, so it is copied into
  // the answer before the handle goes.
  curl::easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &final_url);
  answer.url = final_url ? final_url : config.url;
  answer.status_text = transfer.status_text.empty() ? std::string(reason_phrase(answer.status)) : transfer.status_text;
  answer.headers = std::move(transfer.headers);
  answer.body = std::move(transfer.body);
  return answer;
}

// Makes up a 200 answer, so the page sees the same shape as from a server. It does not consult the
// scope.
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

}  // namespace kestrova::services::http
