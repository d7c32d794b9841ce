/*
 * Splits a data URL at its first comma into a description and the data. The data is
 * percent-decoded first and then, if the description ends in ";base64", base64-decoded; the rest
 * of the description becomes the media type. A malformed URL or bad base64 gives nullopt.
 */
#include "services/http/data_url.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace kestrova::services {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns 0 to 15, or -1 for a character that is no hex digit: 'B' is lowered to 'b' and gives 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "%XX" escapes become their byte; a "%" that starts no escape stays as it is.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a final "%4" is copied as it is. "%4a" gives 4 * 16
    // + 10 = 74, the letter "J".
    const int hi = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_value(text[i + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<std::string> base64_decoded(const std::string& text) {
  std::string clean;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    // Checked here because g_base64_decode skips characters it does not know instead of reporting
    // them.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') return std::nullopt;
    clean += c;
  }
  // Four characters carry three bytes; a single one left over holds 6 bits, too few for a byte.
  if (clean.size() % 4 == 1) return std::nullopt;
  gsize length = 0;
  std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(clean.c_str(), &length), g_free);
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

}  // namespace

std::optional<DataUrl> decode_data_url(std::string_view url) {
  if (url.size() < 5 || !iequals(url.substr(0, 5), "data:")) return std::nullopt;
  url.remove_prefix(5);
  const auto comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view meta = url.substr(0, comma);
  // Later commas belong to the data. Decoding escapes before base64 lets "%2B" stand for "+".
  const std::string body = percent_decoded(url.substr(comma + 1));

  const bool base64 = meta.size() >= 7 && iequals(meta.substr(meta.size() - 7), ";base64");
  if (base64) meta.remove_suffix(7);
  while (!meta.empty() && meta.front() == ' ') meta.remove_prefix(1);
  DataUrl out;
  // ";charset=utf-8" becomes "text/plain;charset=utf-8". For "data:;base64,SGk=" nothing is left
  // once the suffix is cut, so the default type applies and the body is "Hi".
  out.media_type = meta.empty() ? "text/plain;charset=US-ASCII"
                   : meta.front() == ';' ? "text/plain" + std::string(meta)
                                         : std::string(meta);
  if (!base64) {
    out.body = body;
    return out;
  }
  auto decoded = base64_decoded(body);
  if (!decoded) return std::nullopt;
  out.body = std::move(*decoded);
  return out;
}

}  // namespace kestrova::services
