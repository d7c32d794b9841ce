/*
 * Checks the path from a requested address to the response: the address is reduced to a path, the
 * path to a stored key, and the Brotli stream under that key to a body with its content type. Some
 * tests use the shared fixture table, while those that need damaged streams or a particular set of
 * keys build a small table from strings they compress themselves. Routing is tested through
 * answer_request, or through lookup_page where the chosen key matters. The last tests take
 * content_type and utf8_lossy on their own.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <span>
#include <string>

#include "assets/page_lookup.hpp"

namespace kestrova::testing {
// The `extern` is needed: a const object at namespace scope would otherwise be local to this file
// and need its value here.
extern const assets::AssetTable fixture_assets;
}

namespace kestrova::assets {
namespace {

constexpr std::string_view kOrigin = "kestrova://localhost";

std::string text(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string header(const SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "<none>";
}

// `size` goes into the encoder as the room available and comes out as the length written, so the
// string is cut to it afterwards. Without that cut the stream would carry trailing zero bytes.
std::string compress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(), reinterpret_cast<const uint8_t*>(data.data()),
                        &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Passes on the address of the string's own bytes. The tests therefore keep each stream in a named
// local declared before the table, so that it outlives the table; a temporary would leave the
// address dangling.
Blob blob_of(const std::string& stream) {
  return {reinterpret_cast<const unsigned char*>(stream.data()), stream.size()};
}

struct Row {
  std::string url;
  std::string key;
  std::string type;
};

TEST(PageLookup, MapsRoutesAndFilesToTheirKeys) {
  // The query and fragment play no part in the lookup, and escapes are decoded first, so
  // "app%2Fsite" finds the same page as "app/site". The "localhostile" row begins with the
  // origin's text, yet must not count as being under it: a plain prefix test would answer it with
  // "/login.html".
  const Row rows[] = {
      {"kestrova://localhost", "/index.html", "text/html"},
      {"kestrova://localhost/", "/index.html", "text/html"},
      {"kestrova://localhost/login", "/login.html", "text/html"},
      {"kestrova://localhost/login?next=1#top", "/login.html", "text/html"},
      {"kestrova://localhost/app", "/app.html", "text/html"},
      {"kestrova://localhost/app/site", "/app/site.html", "text/html"},
      {"kestrova://localhost/app%2Fsite", "/app/site.html", "text/html"},
      {"kestrova://localhost/_app/immutable/start.js", "/_app/immutable/start.js", "text/javascript"},
      {"kestrova://localhost/_app/immutable/app.css", "/_app/immutable/app.css", "text/css"},
      {"kestrova://localhost/_app/version.json", "/_app/version.json", "application/json"},
      {"kestrova://localhost/favicon.png", "/favicon.png", "image/png"},
      {"kestrova://localhost/logo.svg", "/logo.svg", "image/svg+xml"},
      {"kestrova://localhost/notes.txt", "/notes.txt", "text/plain"},
      // Sniffed bytes win over the extension, except for ".svg".
      {"kestrova://localhost/picture.json", "/picture.json", "image/png"},
      // A page's address that matches nothing gets the root shell.
      {"kestrova://localhost/missing", "/index.html", "text/html"},
      {"kestrova://localhost/app/missing", "/index.html", "text/html"},
      {"kestrova://localhost/missing.html", "/index.html", "text/html"},
      // A folder's address gets the root shell too, whose files are named from the root: the shell of the same
      // name ("/app.html") would load its files from inside the folder.
      {"kestrova://localhost/app/", "/index.html", "text/html"},
      {"kestrova://localhost/login/", "/index.html", "text/html"},
      {"kestrova://localhost/app/site/", "/index.html", "text/html"},
      {"kestrova://localhost/app/?q=1", "/index.html", "text/html"},
      // Not under the window's origin: the empty path.
      {"https://example.test/login", "/index.html", "text/html"},
      {"kestrova://localhostile/login", "/index.html", "text/html"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const auto stored = testing::fixture_assets.find(row.key);
    ASSERT_TRUE(stored.has_value());
    // The body can be compared with the decoded stream because the HTML pages listed here are
    // valid UTF-8. A page with invalid bytes would differ, since those are replaced in the
    // response.
    const auto expected = brotli_decode(*stored);
    ASSERT_TRUE(expected.has_value());

    const SchemeResponse response = answer_request(testing::fixture_assets, kOrigin, row.url);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(header(response, "Content-Type"), row.type);
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(response.body, *expected);
  }
}

// `message` names the path after decoding, without its leading and trailing slashes:
// "/favicon.png/" is reported as "favicon.png".
struct NotFound {
  std::string url, message;
};

// Each address gets the failure: a 400 whose plain text names the looked-up path.
void expect_not_found(const AssetTable& table, std::span<const NotFound> rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const SchemeResponse response = answer_request(table, kOrigin, row.url);
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(header(response, "Content-Type"), "text/plain");
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(text(response.body), row.message);
  }
}

TEST(PageLookup, AMissingFileIsAnsweredAsMissingNeverWithAPage) {
  // Unlike "/missing" or "/missing.html", these addresses end in the extension of a script, style
  // or image, and get no root page. A script request answered with HTML and status 200 would hide
  // the real failure. "/favicon.png/" fails although "/favicon.png" is stored, so the trailing
  // slash is not simply dropped for the lookup.
  const NotFound rows[] = {
      // What the shell of "/app" asks for when it is shown at "/app/".
      {"kestrova://localhost/app/_app/immutable/start.js", "asset not found: app/_app/immutable/start.js"},
      {"kestrova://localhost/_app/immutable/missing.js", "asset not found: _app/immutable/missing.js"},
      {"kestrova://localhost/missing.css", "asset not found: missing.css"},
      {"kestrova://localhost/app/missing.svg", "asset not found: app/missing.svg"},
      {"kestrova://localhost/missing.png", "asset not found: missing.png"},
      {"kestrova://localhost/favicon.png/", "asset not found: favicon.png"},
  };
  expect_not_found(testing::fixture_assets, rows);
}

TEST(PageLookup, AFolderIsAnsweredByItsOwnIndexPageBeforeTheRootPage) {
  const std::string root = compress("root page");
  const std::string app = compress("app shell");
  const std::string folder = compress("app folder's index");
  const Blob blobs[] = {blob_of(root), blob_of(app), blob_of(folder)};
  // The number is an index into `blobs`. Keys stand in ascending byte order, where "/app.html"
  // comes before "/app/index.html" because '.' (0x2e) is less than '/' (0x2f).
  const AssetEntry entries[] = {{"/app.html", 1}, {"/app/index.html", 2}, {"/index.html", 0}};
  const AssetTable table(entries, blobs);

  // The trailing slash alone decides between the first two rows: "/app" takes the page of that
  // name, "/app/" the folder's index. "/login/" has no index of its own and falls through to the
  // root page.
  const struct {
    std::string path, key;
  } rows[] = {{"/app", "/app.html"}, {"/app/", "/app/index.html"}, {"/login/", "/index.html"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const LookupResult found = lookup_page(table, row.path);
    ASSERT_TRUE(found.asset.has_value());
    EXPECT_EQ(found.asset->key, row.key);
  }
}

TEST(PageLookup, IdenticalFilesShareOneStreamAndDecodeAlike) {
  const auto favicon = answer_request(testing::fixture_assets, kOrigin, "kestrova://localhost/favicon.png");
  const auto icon = answer_request(testing::fixture_assets, kOrigin, "kestrova://localhost/icons/icon.png");
  EXPECT_EQ(favicon.body, icon.body);
  // Equal addresses, not just equal bytes, show that both keys lead to one stored stream.
  EXPECT_EQ(testing::fixture_assets.find("/favicon.png")->data(), testing::fixture_assets.find("/icons/icon.png")->data());
  // 13 files, two pairs of identical ones.
  EXPECT_EQ(testing::fixture_assets.entries().size(), 13u);
  EXPECT_EQ(testing::fixture_assets.stream_count(), 11u);
}

TEST(PageLookup, HtmlIsReadAsUtf8WithInvalidBytesReplaced) {
  const auto page = answer_request(testing::fixture_assets, kOrigin, "kestrova://localhost/latin.html");
  // The valid two-byte \xc3\xa9 is kept, and the invalid input comes out as \xef\xbf\xbd, the
  // UTF-8 form of U+FFFD.
  EXPECT_EQ(text(page.body), "caf\xc3\xa9 \xef\xbf\xbd end");
}

TEST(PageLookup, ADamagedStreamCountsAsAbsentAndTheNextCandidateAnswers) {
  const std::string root = compress("root page");
  const std::string good = compress("login shell");
  const std::string truncated = good.substr(0, good.size() / 2);
  const std::string garbage = "\x01\x02\x03 not brotli";
  const Blob blobs[] = {blob_of(root), blob_of(truncated), blob_of(garbage)};
  // Both keys that "/login" could name are damaged in different ways: "/login" holds bytes that
  // are no Brotli stream, and "/login.html" a stream cut in half. The lookup has to pass over both
  // to reach the root page.
  const AssetEntry entries[] = {{"/index.html", 0}, {"/login", 2}, {"/login.html", 1}};
  const AssetTable table(entries, blobs);

  const LookupResult found = lookup_page(table, "/login");
  ASSERT_TRUE(found.asset.has_value());
  EXPECT_EQ(found.asset->key, "/index.html");
  EXPECT_EQ(text(found.asset->bytes), "root page");
}

TEST(PageLookup, NothingFoundIsA400WithTheLookedUpPath) {
  // The root page is the last resort for a route, so breaking the one stored stream makes every
  // address below fail.
  const std::string broken = "\xff\xff\xff";
  const Blob blobs[] = {blob_of(broken)};
  const AssetEntry entries[] = {{"/index.html", 0}};
  const AssetTable table(entries, blobs);

  // The root address is reported as "index.html". "%20" is decoded to a blank, the malformed "%ZZ"
  // stays as written, and "%FF" decodes to a byte that is not valid UTF-8 and is shown as U+FFFD.
  const NotFound rows[] = {
      {"kestrova://localhost/", "asset not found: index.html"},
      {"kestrova://localhost/app/", "asset not found: app"},
      {"kestrova://localhost/a%20b", "asset not found: a b"},
      {"kestrova://localhost/%ZZ", "asset not found: %ZZ"},
      {"kestrova://localhost/%FF", "asset not found: \xef\xbf\xbd"},
  };
  expect_not_found(table, rows);
}

TEST(ContentType, FollowsTheExtensionTableWhenNothingIsSniffed) {
  // Two letters that match no signature, so the path alone decides. Extensions are case-sensitive,
  // which sends "a.JS" to the text/html default along with unknown ones. A path without a dot is
  // itself taken as the extension: "css" gives text/css.
  const std::vector<unsigned char> plain{'h', 'i'};
  const struct {
    std::string path, type;
  } rows[] = {
      {"a.css", "text/css"},       {"a.less", "text/css"},        {"a.sass", "text/css"},
      {"a.styl", "text/css"},      {"a.csv", "text/csv"},         {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"}, {"a.js", "text/javascript"}, {"a.mjs", "text/javascript"},
      {"a.json", "application/json"}, {"a.jsonld", "application/ld+json"}, {"a.mp4", "video/mp4"},
      {"a.bin", "application/octet-stream"}, {"a.rtf", "application/rtf"}, {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},     {"a.JS", "text/html"},         {"a.wasm", "text/html"},
      {"noextension", "text/html"}, {"css", "text/css"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(content_type(row.path, plain), row.type);
  }
}

TEST(ContentType, SniffsSignaturesButNeverForSvg) {
  const std::string png = "\x89PNG\r\n\x1a\n....";
  // The length is given because the data starts with a zero byte; built from the pointer alone,
  // the string would be empty.
  const std::string ico("\x00\x00\x01\x00rest", 8);
  const auto bytes = [](const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); };
  EXPECT_EQ(content_type("x.js", bytes(png)), "image/png");
  EXPECT_EQ(content_type("x", bytes(ico)), "image/vnd.microsoft.icon");
  EXPECT_EQ(content_type("x.svg", bytes(png)), "image/svg+xml");
}

TEST(Utf8, LossyDecodingReplacesEachBrokenSequenceOnce) {
  // An incomplete but so far valid start of a sequence gets one replacement, and a byte that fits
  // nowhere gets its own. So e2 82, the start of e2 82 ac, becomes one U+FFFD, while ed a0 80
  // becomes three, because a0 may not follow ed.
  const struct {
    std::string in, out;
  } rows[] = {
      {"plain", "plain"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},                  // valid three-byte sequence
      {"a\xe2\x82z", "a\xef\xbf\xbdz"},                  // truncated sequence: one replacement
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},          // overlong lead byte, then a lone continuation
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},          // four bytes
  };
  for (const auto& row : rows) EXPECT_EQ(utf8_lossy(row.in), row.out);
}

}  // namespace
}  // namespace kestrova::assets
