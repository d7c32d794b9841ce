#include "permissions/navigation.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace kestrova::permissions {

namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Only characters that may stand in a URI as written: printable ASCII without blanks, quotes, angle brackets and
// the other characters that must be escaped, and "%" only as the start of an escape.
bool well_formed(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7f) return false;
    if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    if (c == '%' && (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))) return false;
  }
  return true;
}

// The scheme, lower-cased, and what follows its ":"; an empty scheme when there is none.
std::pair<std::string, std::string_view> split_scheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(url[0])))
    return {};
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    scheme.push_back(static_cast<char>(std::tolower(u)));
  }
  return {scheme, url.substr(colon + 1)};
}

// The host of "//authority/..." (user information and port taken off); empty when there is none.
std::string_view host_of(std::string_view rest) {
  if (rest.substr(0, 2) != "//") return {};
  std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string_view{} : authority.substr(0, close + 1);
  }
  const std::size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return {};
  }
  return authority.substr(0, colon);
}

}  // namespace

bool opens_outside(std::string_view address) {
  if (!well_formed(address)) return false;
  const auto [scheme, rest] = split_scheme(address);
  if (scheme == "http" || scheme == "https") return !host_of(rest).empty();
  return scheme == "mailto" || scheme == "tel";
}

bool on_origin(std::string_view url, std::string_view origin) {
  if (url.substr(0, origin.size()) != origin) return false;
  return url.size() == origin.size() || std::string_view("/?#").find(url[origin.size()]) != std::string_view::npos;
}

Navigation decide_navigation(std::string_view url, std::string_view origin, Request request) {
  switch (request) {
    case Request::new_window:
      return opens_outside(url) ? Navigation::open_outside : Navigation::refuse;
    case Request::top_document:
      return on_origin(url, origin) ? Navigation::go_on : Navigation::refuse;
    case Request::navigation:
    case Request::link:
      break;
  }
  // Mail and phone addresses are no document for any frame: a click on one opens it outside.
  const std::string scheme = split_scheme(url).first;
  if (scheme == "mailto" || scheme == "tel")
    return request == Request::link && opens_outside(url) ? Navigation::open_outside : Navigation::refuse;
  // Empty and inline documents ("about:blank", "about:srcdoc") commit without a response to decide on, and the
  // top frame can be sent to them too: refused here, for every frame.
  if (scheme == "about") return Navigation::refuse;
  return Navigation::go_on;
}

bool shows_in_window(const TopDocument& document, std::string_view origin) {
  return decide_navigation(document.url, origin, Request::top_document) == Navigation::go_on &&
         document.url.size() <= kMaxPageAddress && document.status == 200 && document.mime_type == "text/html";
}

bool is_attachment(std::string_view content_disposition) {
  constexpr std::string_view kBlank = " \t";
  const std::size_t start = content_disposition.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return false;
  std::string_view type = content_disposition.substr(start);
  type = type.substr(0, type.find(';'));
  type = type.substr(0, type.find_last_not_of(kBlank) + 1);
  if (type.empty()) return false;
  const std::string_view inline_type = "inline";
  return !std::equal(type.begin(), type.end(), inline_type.begin(), inline_type.end(),
                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace kestrova::permissions
