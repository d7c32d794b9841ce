/*
 * Drives the HTTP commands through DispatchFixture against a Python HTTPS server that runs as a
 * child process, and checks the replies and error texts. One server is shared by the whole suite,
 * while each test gets its own dispatcher. A request passes through three commands: fetch takes
 * the configuration and replies with a handle, fetch_send trades that handle for the response head
 * and a second handle, and fetch_read_body trades the second one for the bytes. Tests that
 * interrupt a running send first wait for the server to print "holding", which proves that the
 * request has arrived.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

#include "permissions/file_scope.hpp"
#include "services/core/core_services.hpp"
#include "services/dispatch_fixture.hpp"
#include "services/http/http_service.hpp"
#include "shell/gobject.hpp"
#include "support/silent_server.hpp"

namespace kestrova::testing {
namespace {

using bridge::Json;

// host/tests/fixtures/https_server.py on a free loopback port, with its test authority in a temporary directory.
class ScriptedHttpsServer {
 public:
  // Returns only after the server has printed its first line, so a finished object knows its port
  // and callers can connect at once without polling.
  ScriptedHttpsServer() {
    // mkdtemp writes the chosen name over the six X characters, so the string must be writable,
    // and dir_ is taken from it only afterwards.
    std::string dir = (std::filesystem::temp_directory_path() / "kestrova-https-XXXXXX").string();
    if (!::mkdtemp(dir.data())) throw std::runtime_error("cannot make a temporary directory");
    dir_ = dir;
    const char* argv[] = {"python3", KESTROVA_HTTPS_SERVER_SCRIPT, dir_.c_str(), nullptr};
    GError* raw = nullptr;
    // The stdout pipe is what next_line reads from. Nothing is written to the stdin pipe here, so
    // the child sees an open but silent input while the process object lives.
    process_.reset(g_subprocess_newv(argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE), &raw));
    shell::Error error(raw);
    if (!process_) throw std::runtime_error(std::string("cannot start the test server: ") + error->message);
    output_.reset(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
    const std::string first = next_line();
    if (!first.starts_with("listening ")) throw std::runtime_error("the test server did not start: " + first);
    // The prefix "listening " is ten characters long, so "listening 8443" leaves "8443". The port
    // stays text because it is only pasted into URLs.
    port_ = first.substr(10);
  }
  ~ScriptedHttpsServer() {
    // The kill has to precede the wait, which would otherwise last as long as the server runs. The
    // directory goes last, when the server can no longer be using its files.
    g_subprocess_force_exit(process_.get());
    g_subprocess_wait(process_.get(), nullptr, nullptr);
    std::filesystem::remove_all(dir_);
  }

  // The next line the server printed (it prints "holding" when a request reaches /hold).
  std::string next_line() {
    // Blocks until a full line or the end of the stream. A null line becomes "<ended>", which
    // matches neither "listening " nor "holding", so a server that has died shows up as a failed
    // comparison instead of an endless wait.
    gsize length = 0;
    shell::GString_ line(g_data_input_stream_read_line(output_.get(), &length, nullptr, nullptr));
    return line ? std::string(line.get(), length) : std::string("<ended>");
  }
  std::string url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + port_ + path;
  }
  std::string authority() const { return dir_ + "/ca.pem"; }

 private:
  std::string dir_;
  std::string port_;
  shell::Ref<GSubprocess> process_;
  shell::Ref<GDataInputStream> output_;
};

// After a full success error is empty. If fetch or fetch_send fails, only error is filled; if just
// the body cannot be read, head is kept beside the error.
struct Exchange {
  Json head;  // the reply of fetch_send
  std::string body;
  std::string error;  // of whichever step failed
};

class HttpService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = std::make_unique<ScriptedHttpsServer>(); }
  static void TearDownTestSuite() { server.reset(); }

  // Runs before each test because one of them changes SSL_CERT_FILE. Without this authority the
  // server's certificate would be refused.
  void SetUp() override {
    ::setenv("SSL_CERT_FILE", server->authority().c_str(), 1);
    host.add(services::make_http_service());
    host.add(services::make_resources_service());
  }

  // Gives a list of two-element lists, such as [["a", "1"]]. Plain nested braces would be read by
  // the JSON library as the object {"a": "1"}, which cannot hold the same header name twice.
  static Json pairs(std::initializer_list<std::pair<std::string, std::string>> list) {
    Json out = Json::array();
    for (const auto& [name, value] : list) out.push_back(Json::array({name, value}));
    return out;
  }
  // A null data means no body, which matters here because fetch refuses a GET that carries bytes.
  static Json get(const std::string& url) {
    return {{"method", "GET"}, {"url", url}, {"headers", Json::array()}, {"data", nullptr}};
  }

  // fetch, fetch_send and fetch_read_body, as the interface sends them.
  static Exchange exchange(DispatchFixture& on, const Json& config) {
    // Stops at the first failing step, since each command needs the handle returned by the one
    // before. It asserts nothing itself, so callers can expect a failure by comparing error.
    Exchange out;
    const auto request = on.send("plugin:http|fetch", {{"clientConfig", config}});
    if (!std::holds_alternative<Json>(request)) return {{}, {}, DispatchFixture::error_of(request)};
    const auto head = on.send("plugin:http|fetch_send", {{"rid", std::get<Json>(request)}});
    if (!std::holds_alternative<Json>(head)) return {{}, {}, DispatchFixture::error_of(head)};
    out.head = std::get<Json>(head);
    // A successful body arrives as raw Bytes, unlike the Json of the two earlier replies, so here
    // it is the Bytes alternative that marks success.
    const auto body = on.send("plugin:http|fetch_read_body", {{"rid", out.head["rid"]}});
    if (const auto* bytes = std::get_if<bridge::Bytes>(&body)) out.body.assign(bytes->begin(), bytes->end());
    else out.error = DispatchFixture::error_of(body);
    return out;
  }
  Exchange exchange(const Json& config) { return exchange(host, config); }

  // Both parts must match exactly, including case: "content-type" does not find "Content-Type".
  static bool has_header(const Json& head, const std::string& name, const std::string& value) {
    for (const Json& pair : head["headers"])
      if (pair == Json::array({name, value})) return true;
    return false;
  }

  // The lines the server prints form one stream for the whole suite. A test that makes it print
  // "holding" must also read that line, or the next test waiting for one would be satisfied too
  // early.
  static inline std::unique_ptr<ScriptedHttpsServer> server;
  // The test framework builds a new fixture object for each test, so handles left by one test
  // cannot disturb the resource counts of another.
  DispatchFixture host;
};

// Sends the three commands one by one instead of calling exchange, because the handles themselves
// are checked here.
TEST_F(HttpService, AnswersWithStatusHeadersAndTheBodyBytes) {
  const std::string url = server->url("api.localhost", "/bytes");
  const auto rid = DispatchFixture::json_of(host.send("plugin:http|fetch", {{"clientConfig", get(url)}}));
  ASSERT_TRUE(rid.is_number()) << rid;
  const Json head = DispatchFixture::json_of(host.send("plugin:http|fetch_send", {{"rid", rid}}));
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], url);
  EXPECT_TRUE(has_header(head, "content-type", "application/octet-stream")) << head;
  ASSERT_TRUE(head["rid"].is_number()) << head;

  const auto body = host.send("plugin:http|fetch_read_body", {{"rid", head["rid"]}});
  ASSERT_TRUE(std::holds_alternative<bridge::Bytes>(body)) << DispatchFixture::error_of(body);
  // Holds each byte value once, including zero and those above 127, so a body that was cut at a
  // NUL or converted as text would not compare equal.
  bridge::Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(std::get<bridge::Bytes>(body), all);

  // Each handle is used up by the command that takes it.
  EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:http|fetch_read_body", {{"rid", head["rid"]}})),
            "The resource id " + head["rid"].dump() + " is invalid.");
  EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:http|fetch_send", {{"rid", rid}})),
            "The resource id " + rid.dump() + " is invalid.");
  EXPECT_EQ(host.runtime.resources.size(), 0u);
}

// The /echo path answers with a JSON description of the request as the server received it. Method
// names are expected there in upper case, so "post" has to arrive as "POST".
TEST_F(HttpService, SendsTheMethodHeadersAndBody) {
  const struct {
    std::string method;
    // Bodies are given as byte values: {123, 125} is "{}", {104, 105} is "hi" and {120} is "x".
    Json headers, data;
    std::string sent_method, sent_body, sent_type;  // "" for no content type
  } rows[] = {
      {"POST", pairs({{"content-type", "application/json"}, {"x-shopify-storefront-access-token", "t0k"}}), {123, 125},
       "POST", "{}", "application/json"},
      {"post", Json::array(), {104, 105}, "POST", "hi", ""},  // no made-up form type
      {"PATCH", pairs({{"content-type", "text/plain"}}), {120}, "PATCH", "x", "text/plain"},
      {"delete", Json::array(), nullptr, "DELETE", "", ""},
      {"GET", Json::array(), nullptr, "GET", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    const Json config = {{"method", row.method}, {"url", server->url("shop.localhost", "/echo")},
                         {"headers", row.headers}, {"data", row.data}};
    const Exchange answer = exchange(config);
    ASSERT_EQ(answer.error, "");
    const Json seen = Json::parse(answer.body);
    EXPECT_EQ(seen["method"], row.sent_method);
    EXPECT_EQ(seen["body"], row.sent_body);
    // A header that is absent reads as "", so an empty sent_type checks that no content type was
    // added.
    EXPECT_EQ(seen["headers"].value("content-type", ""), row.sent_type);
    // libcurl can add "Expect: 100-continue" to an upload on its own and then wait for the
    // server's consent, so the header is checked for explicitly.
    EXPECT_FALSE(seen["headers"].contains("expect"));
    // Only the configured headers are compared; others that the client adds do not fail the row.
    for (const Json& pair : row.headers) EXPECT_EQ(seen["headers"][pair[0].get<std::string>()], pair[1]);
  }
}

// An error status is still a normal reply, so 418 and 500 fill the head and leave a readable body.
// "Broken Here" is not the standard phrase for 500, so it can only have come from the server's
// status line.
TEST_F(HttpService, KeepsTheReasonTextAndEveryHeaderOfAnyStatus) {
  const Exchange teapot = exchange(get(server->url("api.localhost", "/status/418")));
  EXPECT_EQ(teapot.head["status"], 418);
  EXPECT_EQ(teapot.head["statusText"], "I'm a teapot");
  EXPECT_EQ(teapot.body, "status body");
  // Collects the values in order of arrival. The two cookies must remain separate pairs, neither
  // joined into one value nor reduced to the last.
  Json cookies = Json::array();
  for (const Json& pair : teapot.head["headers"])
    if (pair[0] == "set-cookie") cookies.push_back(pair[1]);
  EXPECT_EQ(cookies, Json::array({"a=1", "b=2"}));

  const Exchange broken = exchange(get(server->url("api.localhost", "/status/500")));
  EXPECT_EQ(broken.head["status"], 500);
  EXPECT_EQ(broken.head["statusText"], "Broken Here");
}

TEST_F(HttpService, FollowsRedirectionsUpToTheLimit) {
  // The number in the path is the count of redirections still to come: /redirect/3 passes through
  // /redirect/2 and /redirect/1 before /redirect/0 answers with 200. The head must then report
  // that last address.
  const std::string start = server->url("api.localhost", "/redirect/3");
  const Exchange followed = exchange(get(start));
  ASSERT_EQ(followed.error, "");
  EXPECT_EQ(followed.head["status"], 200);
  EXPECT_EQ(followed.head["url"], server->url("api.localhost", "/redirect/0"));
  EXPECT_FALSE(has_header(followed.head, "location", "/redirect/2")) << "headers of an earlier response";

  // 303 turns a POST into a GET; 307 keeps the method and the body.
  Json post = {{"method", "POST"}, {"headers", Json::array()}, {"data", {111, 107}}};
  // The bytes 111 and 107 spell "ok", the body that the 307 case below expects to be sent again
  // after the redirection.
  post["url"] = server->url("api.localhost", "/redirect/1?code=303");
  const Exchange seen_post = exchange(post);
  ASSERT_EQ(seen_post.error, "");
  ASSERT_EQ(seen_post.head["status"], 200) << seen_post.body;
  EXPECT_EQ(Json::parse(seen_post.body)["method"], "GET");
  post["url"] = server->url("api.localhost", "/redirect/1?code=307");
  const Json kept = Json::parse(exchange(post).body);
  EXPECT_EQ(kept["method"], "POST");
  EXPECT_EQ(kept["body"], "ok");

  Json unfollowed = get(start);
  // Zero turns following off without making a redirection an error: the 302 itself is the reply,
  // with its own address and Location.
  unfollowed["maxRedirections"] = 0;
  const Exchange first = exchange(unfollowed);
  EXPECT_EQ(first.head["status"], 302);
  EXPECT_EQ(first.head["url"], start);
  EXPECT_TRUE(has_header(first.head, "location", "/redirect/2")) << first.head;

  Json limited = get(start);
  // Three redirections against a limit of two make the whole request fail, unlike the limit of
  // zero above. The message names the starting address, not the one reached, and the remainder is
  // matched only by one word.
  limited["maxRedirections"] = 2;
  const std::string error = exchange(limited).error;
  EXPECT_TRUE(error.starts_with("request to " + start + " failed: ")) << error;
  EXPECT_NE(error.find("redirects"), std::string::npos) << error;
}

// The first four addresses are unacceptable as given, while the last two can fail only once the
// server has named its target; a bad scheme yields the same text either way. Schemes are compared
// regardless of case, so "FILE" is reported as "file".
TEST_F(HttpService, RefusesOtherSchemesAlsoWhenARedirectionLeadsThere) {
  const struct {
    std::string url;
    std::string error;
  } rows[] = {
      {"ftp://files.localhost/a", "scheme ftp not supported"},
      {"FILE:///etc/passwd", "scheme file not supported"},
      {"no scheme here", "invalid url: no scheme here"},
      {"https://", "invalid url: https:// (No host part in the URL)"},
      {server->url("api.localhost", "/redirect-to?url=file:///etc/passwd"), "scheme file not supported"},
      {server->url("api.localhost", "/redirect-to?url=ftp://files.localhost/a"), "scheme ftp not supported"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(exchange(get(row.url)).error, row.error);
  }
}

TEST_F(HttpService, RefusesAddressesOutsideTheUrlScope) {
  // A table whose URL scope admits one host, except its private pages.
  const permissions::CommandGrant grant{{"main"}, {}, 1};
  std::vector<permissions::TableEntry> entries;
  // An exchange uses all three commands, so each one gets an entry with the same grant.
  for (const char* name : {"fetch", "fetch_send", "fetch_read_body"}) {
    permissions::TableEntry entry;
    entry.command = std::string("plugin:http|") + name;
    entry.grant = grant;
    entries.push_back(std::move(entry));
  }
  // The first list admits and the second excludes, and exclusion wins: /private/echo fits both
  // patterns and is refused. The port is a wildcard because it is known only once the server runs.
  const permissions::ScopeSet scope{{{permissions::ScopeEntry::Kind::url, "https://api.localhost:*"}},
                                    {{permissions::ScopeEntry::Kind::url, "https://api.localhost:*/private*"}}};
  DispatchFixture narrow(permissions::PermissionTable(entries, {}, {{1, scope}}, {}));
  narrow.add(services::make_http_service());

  const std::string other = server->url("other.localhost", "/echo");
  const std::string hidden = server->url("api.localhost", "/private/echo");
  // An empty error means that the exchange must succeed. When a redirection is refused, the
  // message names its target rather than the address first requested. The server decodes "%20x" in
  // the query, so its Location header contains a real space, and that is the form the message
  // shows.
  const struct {
    std::string url;
    std::string error;
  } rows[] = {
      {server->url("api.localhost", "/echo"), ""},
      {other, "url not allowed on the configured scope: " + other},
      {hidden, "url not allowed on the configured scope: " + hidden},
      {server->url("api.localhost", "/redirect-to?url=" + other), "url not allowed on the configured scope: " + other},
      // Targets that do not parse as written are refused, whichever host they name (libcurl would mend and follow
      // them).
      {server->url("api.localhost", "/redirect-to?url=" + other + "%20x"),
       "refused to follow a redirection to an address that does not parse: " + other + " x"},
      {server->url("api.localhost", "/redirect-to?url=/echo%20x"),
       "refused to follow a redirection to an address that does not parse: /echo x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(exchange(narrow, get(row.url)).error, row.error);
  }
  // libcurl follows the Location of any 3xx answer, so each is tested.
  for (const int code : {300, 301, 302, 303, 304, 305, 306, 307, 308, 399}) {
    SCOPED_TRACE(code);
    const std::string away = server->url("api.localhost", "/redirect-to?code=" + std::to_string(code) + "&url=" + other);
    // The refusal has to be the outcome for each code, so the answer may be neither followed nor
    // handed back as an ordinary reply.
    EXPECT_EQ(exchange(narrow, get(away)).error, "url not allowed on the configured scope: " + other);
  }
}

TEST_F(HttpService, NeverFollowsARedirectionFromHttpsToPlainHttp) {
  SilentServer plain;
  const std::string target = plain.url("/echo");
  EXPECT_EQ(exchange(get(server->url("api.localhost", "/redirect-to?url=" + target))).error,
            "refused to follow a redirection from https to http: " + target);
  // Zero connections shows that the refusal comes before anything is opened to the target, not
  // after a first contact.
  EXPECT_EQ(plain.connections(), 0u);
}

TEST_F(HttpService, FailsOnceNoByteHasMovedForTheStallTime) {
  SilentServer silent;
  DispatchFixture impatient;
  // The argument is the stall time, and it returns in the expected message as "the last 1
  // seconds". It limits the time without progress, not the length of the whole request.
  impatient.add(services::make_http_service(std::chrono::seconds(1)));
  const std::string url = silent.url("/slow");
  EXPECT_EQ(exchange(impatient, get(url)).error,
            "request to " + url + " failed: Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds");
  // A failed send must leave no handle behind, neither for the request nor for a response.
  EXPECT_EQ(impatient.runtime.resources.size(), 0u);
}

// These addresses need no server, yet they pass through the same three commands and receive a head
// with status 200. Without a media type the standard default applies, as in the second row. The
// last row does have its comma, but its content is not valid base64.
TEST_F(HttpService, AnswersDataUrlsItself) {
  const struct {
    std::string url;
    std::string type, body, error;
  } rows[] = {
      {"data:text/plain;base64,aGk=", "text/plain", "hi", ""},
      {"data:,a%20b", "text/plain;charset=US-ASCII", "a b", ""},
      {"data:application/json,%7B%7D", "application/json", "{}", ""},
      {"data:no-comma", "", "", "invalid data url"},
      {"data:;base64,***", "", "", "invalid data url"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const Exchange answer = exchange(get(row.url));
    EXPECT_EQ(answer.error, row.error);
    // A refused address has no head to inspect.
    if (!row.error.empty()) continue;
    EXPECT_EQ(answer.head["status"], 200);
    EXPECT_TRUE(has_header(answer.head, "content-type", row.type)) << answer.head;
    EXPECT_EQ(answer.body, row.body);
  }
}

TEST_F(HttpService, CancelsARequestBeforeAndWhileItIsSent) {
  const Json hold = get(server->url("api.localhost", "/hold"));

  // Cancelling before the send removes the waiting request, so the later fetch_send finds no
  // handle and reports that instead of a cancellation.
  const Json waiting = DispatchFixture::json_of(host.send("plugin:http|fetch", {{"clientConfig", hold}}));
  EXPECT_EQ(DispatchFixture::json_of(host.send("plugin:http|fetch_cancel", {{"rid", waiting}})), nullptr);
  EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:http|fetch_send", {{"rid", waiting}})),
            "The resource id " + waiting.dump() + " is invalid.");

  // The server holds its answer for far longer than a test may take; only the cancel ends this send.
  const Json sent = DispatchFixture::json_of(host.send("plugin:http|fetch", {{"clientConfig", hold}}));
  // Unlike send, start hands back a pending reply, which leaves this thread free to cancel while
  // the request is running.
  auto reply = host.start("plugin:http|fetch_send", Json{{"rid", sent}});
  // Without this wait the cancel could come before the request is under way and merely repeat the
  // first case.
  ASSERT_EQ(server->next_line(), "holding");
  EXPECT_EQ(DispatchFixture::json_of(host.send("plugin:http|fetch_cancel", {{"rid", sent}})), nullptr);
  EXPECT_EQ(DispatchFixture::error_of(reply.get()), "request cancelled");
  // The handle is gone after the cancelled send, so a second cancel is an error and not a silent
  // success.
  EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:http|fetch_cancel", {{"rid", sent}})),
            "The resource id " + sent.dump() + " is invalid.");
}

TEST_F(HttpService, EndingTheServiceCancelsWhatItIsSending) {
  // Held by pointer so that the test can destroy the host at a chosen moment, while the pending
  // reply outlives it and can still be read.
  auto ending = std::make_unique<DispatchFixture>();
  ending->add(services::make_http_service());
  const Json rid = DispatchFixture::json_of(
      ending->send("plugin:http|fetch", {{"clientConfig", get(server->url("api.localhost", "/hold"))}}));
  auto reply = ending->start("plugin:http|fetch_send", Json{{"rid", rid}});
  ASSERT_EQ(server->next_line(), "holding");
  ending.reset();  // the host ends: the service cancels, then the pool finishes the send
  EXPECT_EQ(DispatchFixture::error_of(reply.get()), "request cancelled");
}

TEST_F(HttpService, VerifiesTheServerCertificate) {
  // Trusting only the system's authorities, the test authority's certificate is refused.
  ::unsetenv("SSL_CERT_FILE");
  // The service was made in SetUp while the variable was set, so this passes only if the trusted
  // authorities are looked up after that.
  const std::string untrusted = exchange(get(server->url("api.localhost", "/echo"))).error;
  EXPECT_TRUE(untrusted.starts_with("request to https://api.localhost:")) << untrusted;
  EXPECT_NE(untrusted.find("certificate"), std::string::npos) << untrusted;
  ::setenv("SSL_CERT_FILE", server->authority().c_str(), 1);
  // A trusted certificate for other names does not do for this one.
  const std::string mismatch = exchange(get(server->url("nosan.localhost", "/echo"))).error;
  // The authority is trusted again by now, so the name is what remains to fail. The checks look
  // for fragments and do not fix the exact wording.
  EXPECT_NE(mismatch.find("nosan.localhost"), std::string::npos) << mismatch;
  EXPECT_NE(mismatch.find("match"), std::string::npos) << mismatch;
}

// Calls fetch alone, so each refusal must come before anything is sent. In the first row the line
// break would begin a second header, and the message gives only the header's name because its
// value may be secret. In the last row 300 does not fit a byte, whose largest value is 255.
TEST_F(HttpService, RefusesMalformedRequestsWithoutRepeatingHeaderValues) {
  const std::string url = server->url("api.localhost", "/echo");
  const struct {
    Json config;
    std::string error;
  } rows[] = {
      {{{"method", "GET"}, {"url", url}, {"headers", pairs({{"x-token", "secret\r\nx-injected: 1"}})}},
       "invalid header value for x-token"},
      {{{"method", "GET"}, {"url", url}, {"headers", pairs({{"bad name", "v"}})}}, "invalid header name: bad name"},
      {{{"method", "GET"}, {"url", url}, {"data", {1}}}, "a GET request cannot have a body"},
      {{{"method", "GE T"}, {"url", url}}, "invalid HTTP method: GE T"},
      {{{"method", "GET"}}, "invalid args `clientConfig` for command `fetch`: missing field `url`"},
      {{{"url", url}, {"data", {300}}},
       "invalid args `clientConfig` for command `fetch`: field `data`: invalid type: integer `300`, expected u8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.config.dump());
    EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:http|fetch", {{"clientConfig", row.config}})), row.error);
  }
  // No refused configuration may have left a handle behind.
  EXPECT_EQ(host.runtime.resources.size(), 0u);
}

}  // namespace
}  // namespace kestrova::testing
