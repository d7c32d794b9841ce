/*
 * Runs one GET on a libcurl easy handle that lives only for the call, and sorts the outcome into a
 * `GetResult`. Libcurl hands the body to `write` piece by piece; the first piece makes it fetch
 * the status and ask `head` whether the body is wanted, and later ones are only counted against
 * `max_body`. A deliberate stop is remembered in `stopped_`, so that the error libcurl then
 * returns is not taken for a failed transfer.
 */
#include "services/updater/download.hpp"

#include "services/http/curl.hpp"

namespace kestrova::services::updater_http {

namespace {

constexpr long kConnectTimeoutSeconds = 30;

class Transfer {
 public:
  explicit Transfer(const Get& get) : get_(get) {}

  GetResult run() {
    curl::Easy easy(curl::easy_init());
    if (!easy) return {"cannot start an HTTP transfer", 0};
    curl::Slist headers;
    headers.append(("Accept: " + get_.accept).c_str());
    char error[CURL_ERROR_SIZE] = "";
    CURL* c = easy.get();
    curl::set_common(c, get_.url, get_.stall);
    curl::easy_setopt(c, CURLOPT_URL, get_.url.c_str());
    curl::easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl::easy_setopt(c, CURLOPT_USERAGENT, get_.user_agent.c_str());
    curl::easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl::easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl::easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl::easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl::easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl::easy_setopt(c, CURLOPT_WRITEDATA, this);
    curl::easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    curl::easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl::easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // Set before the transfer starts, since `write` and `announced_length` ask this handle for the
    // status and the length; `easy` keeps the ownership.
    curl_ = c;

    const CURLcode code = curl::easy_perform(c);
    GetResult result;
    curl::easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    // Cancellation is tested first, because an abort from `progress` also comes back as a libcurl
    // error. After `stop` no transport error is set, so a 404 shows in `status` alone.
    if (cancelled())
      result.transport_error = "the transfer was cancelled";
    else if (code != CURLE_OK && !stopped_)
      result.transport_error = *error ? std::string(error) : std::string(curl::easy_strerror(code));
    else if (!head_seen_)
      head(result.status);  // a response without a body
    result.too_large = too_large_;
    return result;
  }

 private:
  bool cancelled() const { return get_.cancelled && get_.cancelled->load(); }

  static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->cancelled() ? 1 : 0;
  }

  static bool success(long status) { return status >= 200 && status <= 299; }

  // Whether the body may be read: a success whose announced length is within the limit. Tells `on_head` so.
  bool head(long status) {
    head_seen_ = true;
    if (!success(status)) return false;
    const std::optional<std::uint64_t> length = announced_length();
    too_large_ = length && *length > get_.max_body;
    if (too_large_) return false;
    if (get_.on_head) get_.on_head(length);
    return true;
  }

  static std::size_t write(char* data, std::size_t size, std::size_t count, void* self_pointer) {
    auto* self = static_cast<Transfer*>(self_pointer);
    const std::size_t length = size * count;
    if (!self->head_seen_) {
      long status = 0;
      curl::easy_getinfo(self->curl_, CURLINFO_RESPONSE_CODE, &status);
      if (!self->head(status)) return self->stop();
    }
    // `received_` never passes `max_body`, so the subtraction cannot wrap. With a `max_body` of
    // 1000 and 900 received, a chunk of 200 exceeds the 100 left: the transfer stops and none of
    // that chunk reaches `on_chunk`.
    self->too_large_ = length > self->get_.max_body - self->received_;
    if (self->too_large_) return self->stop();
    self->received_ += length;
    self->get_.on_chunk({reinterpret_cast<const std::uint8_t*>(data), length});
    return length;
  }

  std::size_t stop() {
    stopped_ = true;
    return CURL_WRITEFUNC_ERROR;
  }

  std::optional<std::uint64_t> announced_length() const {
    // Libcurl gives -1 for an unknown length, as with a chunked response; then only the count in
    // `write` holds the limit.
    curl_off_t length = -1;
    curl::easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(length));
  }

  const Get& get_;
  CURL* curl_ = nullptr;
  bool head_seen_ = false;
  bool stopped_ = false;
  bool too_large_ = false;
  std::uint64_t received_ = 0;
};

}  // namespace

GetResult run(const Get& get) { return Transfer(get).run(); }

}  // namespace kestrova::services::updater_http
