/*
 * Turns a URL into a response in three stages. answer_request cuts off the query, the fragment and
 * the origin; lookup_page builds a list of table keys from the path and takes the first whose
 * stream exists and decodes; content_type labels the decoded bytes by signature or by the
 * extension of the requested path. A miss or a damaged stream travels as nullopt, not as an
 * exception, and ends as a 400 with a plain text message. No state is kept between calls.
 */
#include "assets/page_lookup.hpp"

#include <array>
#include <cstring>
#include <memory>

#include <brotli/decode.h>

namespace kestrova::assets {

namespace {

constexpr std::size_t kBufferSize = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// Table keys start with a slash. A path such as "//a" still has one after lookup_page removed the
// first, so it is not doubled here.
std::string key_of(std::string_view text) {
  if (text.starts_with('/')) return std::string(text);
  return "/" + std::string(text);
}

struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;
// The sv suffix takes the length from the literal, so zero bytes count; a view built from a plain
// pointer would stop at the first one, and an empty magic would match any file. The split literals
// before "ELF" and "asm" end the hex escape, which would otherwise swallow the E or the a.
constexpr std::array kSignatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    Signature{8, "WEBP"sv, "image/webp"sv},
    Signature{0, "wOFF"sv, "font/woff"sv},
    Signature{0, "wOF2"sv, "font/woff2"sv},
    Signature{0, "OTTO"sv, "font/otf"sv},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"sv},
    Signature{4, "ftyp"sv, "video/mp4"sv},
    Signature{0, "OggS"sv, "audio/ogg"sv},
    Signature{0, "ID3"sv, "audio/mpeg"sv},
    Signature{0, "%PDF"sv, "application/pdf"sv},
    Signature{0, "PK\x03\x04"sv, "application/zip"sv},
    Signature{0, "\x1f\x8b"sv, "application/gzip"sv},
    Signature{0, "\x7f" "ELF"sv, "application/x-executable"sv},
    Signature{0, "\x00" "asm"sv, "application/wasm"sv},
};

std::string_view sniff(std::span<const unsigned char> bytes) {
  for (const Signature& sig : kSignatures) {
    if (bytes.size() < sig.offset + sig.magic.size()) continue;
    if (std::memcmp(bytes.data() + sig.offset, sig.magic.data(), sig.magic.size()) == 0) return sig.type;
  }
  return {};
}

std::string_view by_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  // Without a dot the whole path is taken as the extension: "app/site" matches no row and falls
  // through to text/html, which is what a route needs.
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr std::array kTypes{
      Row{"css", "text/css"}, Row{"less", "text/css"}, Row{"sass", "text/css"}, Row{"styl", "text/css"},
      Row{"csv", "text/csv"}, Row{"html", "text/html"}, Row{"ico", "image/vnd.microsoft.icon"},
      Row{"js", "text/javascript"}, Row{"mjs", "text/javascript"}, Row{"json", "application/json"},
      Row{"jsonld", "application/ld+json"}, Row{"mp4", "video/mp4"}, Row{"bin", "application/octet-stream"},
      Row{"rtf", "application/rtf"}, Row{"svg", "image/svg+xml"}, Row{"txt", "text/plain"},
  };
  for (const Row& row : kTypes)
    if (row.ext == ext) return row.type;
  return "text/html";
}

// Whether P is a page's address (a route, or an HTML file) rather than that of a file a page loads (a script, a
// style sheet, an image): only a page's address that matches nothing is answered with the root page.
bool names_page(std::string_view p) {
  // For a name without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the
  // name.
  const std::string_view name = p.substr(p.rfind('/') + 1);
  return name.find('.') == std::string_view::npos || name.ends_with(".html");
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Feeds the stream through fixed buffers: 10000 bytes go in as 4096, 4096 and 1808, each refill
// waiting until the decoder has used up the one before. What it produced is appended to `out`
// after every step, before the result is looked at, so the last piece is not lost on success.
std::optional<std::vector<unsigned char>> brotli_decode(std::span<const unsigned char> stream) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(stream.size());
  std::array<unsigned char, kBufferSize> in_buffer{};
  std::array<unsigned char, kBufferSize> out_buffer{};
  std::size_t consumed = 0;
  std::size_t available_in = 0;
  const unsigned char* next_in = in_buffer.data();
  for (;;) {
    if (available_in == 0 && consumed < stream.size()) {
      available_in = std::min(kBufferSize, stream.size() - consumed);
      std::memcpy(in_buffer.data(), stream.data() + consumed, available_in);
      consumed += available_in;
      next_in = in_buffer.data();
    }
    std::size_t available_out = out_buffer.size();
    unsigned char* next_out = out_buffer.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), out_buffer.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0 || consumed != stream.size()) return std::nullopt;  // trailing garbage
        return out;
      // The output buffer was emptied into `out` above and is offered afresh next round; unread
      // input stays where next_in points.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stream.size() && available_in == 0) return std::nullopt;  // truncated
        continue;
      case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
    }
  }
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t len = 0;
    // The range allowed for the second byte. It is narrower after four lead bytes: E0 and F0 would
    // otherwise admit overlong forms, ED the surrogates, and F4 values above U+10FFFF. A lead byte
    // that fits no case leaves len at 0 and is replaced alone.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    // Take the longest valid prefix of the sequence; a broken sequence yields one replacement character.
    std::size_t k = 1;
    // E2 82 41 shows the effect: E2 asks for three bytes, 82 fits, 41 does not, so k stops at 2.
    // One replacement character stands for E2 82, and the scan resumes at 41, which is kept as
    // "A".
    while (len != 0 && k < len && i + k < n) {
      const unsigned char b = s[i + k];
      const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (b < min || b > max) break;
      ++k;
    }
    if (len != 0 && k == len) {
      out.append(bytes.substr(i, len));
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

std::string percent_decode_bytes(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters within the text: "%41" gives 4 * 16 + 1 = 65, "A". A
    // cut-off or malformed one, such as "%4" or "%zz", is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    raw += text[i];
  }
  return raw;
}

std::string percent_decode(std::string_view text) { return utf8_lossy(percent_decode_bytes(text)); }

std::string content_type(std::string_view path, std::span<const unsigned char> bytes) {
  // SVG is text without a signature in the table, so its extension decides at once. For other
  // files the content wins over the name.
  if (!path.ends_with(".svg")) {
    const std::string_view sniffed = sniff(bytes);
    if (!sniffed.empty() && sniffed != "text/plain") return std::string(sniffed);
  }
  return std::string(by_extension(path));
}

LookupResult lookup_page(const AssetTable& table, std::string_view path) {
  // A folder's address ("/app/") is answered with the folder's own index page, else with the root page, whose files
  // are named from the root. The page of the same name ("/app.html") names its files relative to itself ("./_app/…"),
  // which from the folder's address lie inside the folder, where there are none.
  const bool folder = path.size() > 1 && path.ends_with('/');
  if (path.ends_with('/')) path.remove_suffix(1);
  // Decoding comes after the folder test, so an escaped slash at the end ("%2F") does not make a
  // folder address. The erase below drops the first character unseen, so a path that is not empty
  // must begin with a slash.
  std::string p = percent_decode(path);
  if (p.empty()) p = "index.html";
  else p.erase(0, 1);

  // Order is priority. "/app/site" tries "/app/site", "/app/site.html", "/app/site/index.html" and
  // then "/index.html"; "/app/x.js" stops before the root page, so a missing script is reported as
  // missing.
  std::vector<std::string> candidates;
  if (!folder) candidates = {key_of(p), key_of(p + ".html")};
  candidates.push_back(key_of(p + "/index.html"));
  if (names_page(p)) candidates.emplace_back("/index.html");
  for (const std::string& key : candidates) {
    const auto stream = table.find(key);
    if (!stream) continue;
    auto bytes = brotli_decode(*stream);
    // A stream that does not decode counts as absent, and the next key gets its turn.
    if (!bytes) continue;
    if (key.ends_with(".html")) {
      std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      bytes->assign(text.begin(), text.end());
    }
    // Typed by the requested path, not by the key that matched, and before the bytes are moved
    // into the result.
    std::string type = content_type(p, *bytes);
    return {Asset{std::move(*bytes), key, std::move(type)}, {}};
  }
  return {std::nullopt, "asset not found: " + p};
}

SchemeResponse answer_request(const AssetTable& table, std::string_view origin, std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  if (url.starts_with(origin)) {
    std::string_view rest = url.substr(origin.size());
    // The origin must end where the path begins. An address that merely starts with the same text
    // leaves `path` empty, and an empty path is answered with index.html.
    if (rest.empty() || rest.starts_with('/')) path = rest;
  }
  LookupResult found = lookup_page(table, path);
  SchemeResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  if (found.asset) {
    response.status = 200;
    response.headers.emplace_back("Content-Type", std::move(found.asset->content_type));
    response.body = std::move(found.asset->bytes);
  } else {
    response.status = 400;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body.assign(found.error.begin(), found.error.end());
  }
  return response;
}

}  // namespace kestrova::assets
