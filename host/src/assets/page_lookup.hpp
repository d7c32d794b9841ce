// Answering a request of the private scheme from the asset table: the path rules that map routes onto their page
// shells, the decoding of the stored stream and the content type. Pure; the shell only translates the result.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"

namespace kestrova::assets {

struct Asset {
  std::vector<unsigned char> bytes;
  std::string key;           // the table key that matched
  std::string content_type;
};

// A scheme response as a value: the shell copies it into the webview's response.
struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<unsigned char> body;
};

// Decodes one complete Brotli stream; nullopt when it is damaged or incomplete.
std::optional<std::vector<unsigned char>> brotli_decode(std::span<const unsigned char> stream);

// Bytes read as UTF-8; invalid sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Percent-decodes to the bytes as they are, UTF-8 or not.
std::string percent_decode_bytes(std::string_view text);
// Percent-decodes, then reads the result as UTF-8 (lossy).
std::string percent_decode(std::string_view text);

// Content type of a file, from the requested path P and the decoded bytes.
std::string content_type(std::string_view path, std::span<const unsigned char> bytes);

// The page lookup: request path ("/app/site") to the file that answers it. A page's address that matches nothing
// is answered with the root page; a missing script, style sheet or image fails, with the message
// "asset not found: " + P.
struct LookupResult {
  std::optional<Asset> asset;
  std::string error;
};
LookupResult lookup_page(const AssetTable& table, std::string_view path);

// The whole request: URL in, response out. `origin` is the window's origin ("kestrova://localhost").
SchemeResponse answer_request(const AssetTable& table, std::string_view origin, std::string_view url);

}  // namespace kestrova::assets
