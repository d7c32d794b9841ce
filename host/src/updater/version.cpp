/*
 * Turns version text into a Version and back, and puts two of them in order. Parsing cuts from the
 * outside in: the build metadata goes first, then the pre-release, then the three numbers, and the
 * helpers throw VersionError at the first fault. Identifiers stay text, so to_string gives back
 * what was read except the leading "v" characters, and numeric ones of any length can be ordered
 * without overflowing.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace kestrova::updater {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t number(std::string_view part, std::string_view what) {
  if (part.empty()) throw VersionError("empty " + std::string(what) + " version number");
  if (!is_digits(part)) throw VersionError("unexpected character in " + std::string(what) + " version number");
  // A lone "0" passes; "01" does not.
  if (part.size() > 1 && part.front() == '0')
    throw VersionError("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // With only digits left by the checks above, overflow is the remaining failure:
  // 18446744073709551616 is one too many.
  if (error != std::errc() || end != part.data() + part.size())
    throw VersionError("value of " + std::string(what) + " version number exceeds u64::MAX");
  return value;
}

// `numeric_rule` is on for pre-releases, where "01" is refused but "0" and "01a" pass; build
// metadata may hold "01".
std::vector<std::string> identifiers(std::string_view text, std::string_view what, bool numeric_rule) {
  std::vector<std::string> out;
  if (text.empty()) throw VersionError("empty identifier segment in " + std::string(what));
  for (std::size_t start = 0;;) {
    const auto dot = text.find('.', start);
    const std::string_view id = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Also catches a trailing dot: for "a." the second round starts at the end of the text and
    // finds an empty identifier.
    if (id.empty()) throw VersionError("empty identifier segment in " + std::string(what));
    for (char c : id) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) throw VersionError("unexpected character '" + std::string(1, c) + "' in " + std::string(what));
    }
    if (numeric_rule && id.size() > 1 && id.front() == '0' && is_digits(id))
      throw VersionError("invalid leading zero in " + std::string(what));
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Numeric identifiers compare by value (for build metadata, equal values then by length: "1" before "01") and
// before alphanumeric ones, which compare as ASCII text. A list that is a prefix of the other is lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const std::string& x = a[i];
    const std::string& y = b[i];
    const bool xn = is_digits(x), yn = is_digits(y);
    if (xn != yn) return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    if (xn) {
      // Without leading zeros, the longer digit string is the larger number, so "9" sorts before
      // "10" with no conversion that could overflow. Zero becomes an empty string, lower than the
      // rest.
      const auto xs = x.find_first_not_of('0'), ys = y.find_first_not_of('0');
      const std::string_view xv = xs == std::string::npos ? "" : std::string_view(x).substr(xs);
      const std::string_view yv = ys == std::string::npos ? "" : std::string_view(y).substr(ys);
      if (auto c = xv.size() <=> yv.size(); c != 0) return c;
      if (auto c = xv.compare(yv) <=> 0; c != 0) return c;
      if (auto c = x.size() <=> y.size(); c != 0) return c;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  return a.size() <=> b.size();
}

// An empty `out` marks the first identifier, which relies on identifiers never being empty, as
// parsing ensures.
std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ".") + id;
  return out;
}

}  // namespace

Version Version::parse(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  if (text.empty()) throw VersionError("empty string, expected a semver version");
  Version v;
  // The "+" is looked for before the "-" because build metadata may contain hyphens: "1.0.0+a-b"
  // has no pre-release.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = identifiers(text.substr(plus + 1), "build metadata", false);
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = identifiers(text.substr(dash + 1), "pre-release identifier", true);
    text = text.substr(0, dash);
  }
  // Only the numbers are left here, so dots in a suffix cannot count: "1.2-rc.1" is down to "1.2"
  // and fails for want of a patch number.
  const auto dot1 = text.find('.');
  if (dot1 == std::string_view::npos) throw VersionError("unexpected end of input while parsing minor version number");
  const auto dot2 = text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) throw VersionError("unexpected end of input while parsing patch version number");
  v.major = number(text.substr(0, dot1), "major");
  v.minor = number(text.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  v.patch = number(text.substr(dot2 + 1), "patch");
  return v;
}

std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Must come before the list comparison, which would rank an empty list lowest and put 1.0.0
  // below 1.0.0-rc.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

}  // namespace kestrova::updater
