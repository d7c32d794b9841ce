/*
 * Serves the private scheme to a web context: a POST is a bridge call, and a request with another
 * method is answered from the asset table. A call must first pass the key check; then its command
 * comes from the path, its arguments from the body and its caller from the view, and it goes to
 * the dispatcher with a responder. The responder may fire on another thread, so it hands the
 * response to the main thread, where the WebKit request is finished. Page files and call answers
 * leave through the same function, which builds the WebKit response.
 */
#include "shell/scheme.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "assets/page_lookup.hpp"
#include "bridge/errors.hpp"
#include "bridge/wire.hpp"
#include "shell/gobject.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"

namespace kestrova::shell {

namespace {

using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

// Reads to the end of the stream; a null stream, a request without a body, gives no bytes. A read
// that fills less than the buffer marks the end: 20000 bytes come as 16384 and then 3616, while
// exactly 16384 take a second pass that reads 0.
bridge::Bytes read_stream(GInputStream* stream) {
  bridge::Bytes out;
  if (!stream) return out;
  std::array<guint8, 16384> buffer{};
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, buffer.data(), buffer.size(), &read, nullptr, nullptr)) break;
    out.insert(out.end(), buffer.data(), buffer.data() + read);
    if (read < buffer.size()) break;
  }
  return out;
}

// An empty `content_type` means that the type is to be found among `extra`, whatever the case of
// the header's name.
void finish(WebKitURISchemeRequest* request, int status, std::string_view content_type, const ExtraHeaders& extra,
            const void* data, std::size_t size) {
  // Copies the data, so the caller's buffer may go as soon as this returns, even if WebKit reads
  // the stream later.
  Handle<GBytes, g_bytes_unref> bytes(g_bytes_new(data, size));
  Ref<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  Ref<WebKitURISchemeResponse> response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : extra) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The view now points into `extra`, which outlives it here; once set, a later Content-Type
    // entry no longer changes it.
    if (content_type.empty() && g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) content_type = value;
  }
  if (!content_type.empty()) {
    const std::string type(content_type);
    // Replaces instead of appending, since `extra` may have added the same header in the loop
    // above.
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A call's answer as the page's transport reads it: 200 with JSON or bytes, or 400 with the error's JSON text.
void finish_call(WebKitURISchemeRequest* request, const bridge::Response& response) {
  // Lets a page of the app's origin read the answer where the browser engine treats the call as
  // cross-origin.
  const ExtraHeaders headers{{"Access-Control-Allow-Origin", std::string(kOrigin)}};
  if (const auto* json = std::get_if<bridge::Json>(&response)) {
    const std::string text = bridge::to_text(*json);
    finish(request, 200, "application/json", headers, text.data(), text.size());
  } else if (const auto* raw = std::get_if<bridge::Bytes>(&response)) {
    finish(request, 200, "application/octet-stream", headers, raw->data(), raw->size());
  } else {
    const std::string text = bridge::to_text(bridge::Json(std::get<bridge::ErrorReply>(response).message));
    finish(request, 400, "text/plain", headers, text.data(), text.size());
  }
}

// Names are lower-cased because the lookups in answer_call use lower-case names such as
// "content-type". A name that comes twice stays as two entries.
bridge::Headers request_headers(WebKitURISchemeRequest* request) {
  bridge::Headers out;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          std::string key(name);
          std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
          static_cast<bridge::Headers*>(data)->emplace_back(std::move(key), value);
        },
        &out);
  }
  return out;
}

}  // namespace

// WebKit keeps `this` as the callback's data, with no destroy function, so this object must
// outlive the requests of `context`.
void PrivateScheme::serve(WebKitWebContext* context) {
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

void PrivateScheme::on_request(WebKitURISchemeRequest* request, void* self) {
  auto* scheme = static_cast<PrivateScheme*>(self);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) == "POST") return scheme->answer_call(request);

  const auto response = assets::answer_request(scheme->assets_, kOrigin, webkit_uri_scheme_request_get_uri(request));
  // The empty type makes finish take it from the asset's own headers.
  finish(request, response.status, {}, response.headers, response.body.data(), response.body.size());
}

void PrivateScheme::answer_call(WebKitURISchemeRequest* request) {
  bridge::Invocation call;
  call.headers = request_headers(request);
  // The key proves the transport script of a top frame sent the call; it goes no further than this check.
  const std::string* key = call.header(bridge::kKeyHeader);
  // Settled before the erase below, which invalidates `key`.
  const bool from_bridge = key && bridge::message_key_matches(target_.message_key(), *key);
  std::erase_if(call.headers, [](const auto& header) { return header.first == bridge::kKeyHeader; });
  if (!from_bridge) return finish_call(request, bridge::ErrorReply{std::string(bridge::kNotABridgeMessage)});

  std::string_view path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with('/')) path.remove_prefix(1);
  call.command = assets::percent_decode(path);
  if (const std::string* origin = call.header("origin")) call.origin = *origin;
  // Points into `call.headers`, which must stay unchanged until the arguments are parsed.
  const std::string* content_type = call.header("content-type");

  Ref<GInputStream> body = adopt(webkit_uri_scheme_request_get_http_body(request));
  const bridge::Bytes bytes = read_stream(body.get());
  target_.describe_caller(call, webkit_uri_scheme_request_get_web_view(request));

  // Taken here, on the main thread; the answer may come from a worker, and whichever copy goes last releases it
  // on the main thread again. The answer moves it into the job it hands the main thread (a responder answers
  // once), so that job is its last holder and releases it where it runs, without another hand-over.
  MainThreadRef<WebKitURISchemeRequest> pending =
      adopt_on_main(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), [](WebKitURISchemeRequest* held) {
        g_object_unref(held);
      });
  bridge::Responder reply([pending = std::move(pending)](bridge::Response response) mutable {
    run_on_main([pending = std::move(pending), response = std::move(response)] {
      finish_call(pending.get(), response);
    });
  });

  // The responder exists already, so arguments that don't parse are answered with a 400 like other
  // errors, and the command is not dispatched.
  try {
    call.args = bridge::parse_arguments(content_type ? *content_type : std::string_view(),
                                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const bridge::CommandError& error) {
    return reply.reject(error.what());
  }
  target_.dispatch(std::move(call), std::move(reply));
}

}  // namespace kestrova::shell
