/*
 * Matches a whole text against a glob pattern by backtracking. glob_match starts match_from at
 * both beginnings; it steps through pattern and text together, asks match_class about "[", and
 * calls itself at a star to try what follows the star at successive text positions.
 */
#include "permissions/glob.hpp"

#include <cstddef>

namespace kestrova::permissions {

namespace {

// Matches one class "[...]" at pattern[p] against c; sets `end` past the class. Returns false for a malformed
// class, which then matches a literal "[".
bool match_class(std::string_view pattern, std::size_t p, char c, bool& matched, std::size_t& end) {
  std::size_t i = p + 1;
  bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negate) ++i;
  bool hit = false;
  bool first = true;
  // A "]" right after the opening, or after its "!" or "^", is a member rather than the end:
  // "[]a]" matches "]" or "a".
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    char lo = pattern[i];
    // A "-" just before the closing "]" is no range, so "[a-]" matches "a" or "-".
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      char hi = pattern[i + 2];
      if (lo <= c && c <= hi) hit = true;
      i += 3;
    } else {
      if (lo == c) hit = true;
      ++i;
    }
  }
  if (i >= pattern.size()) return false;
  matched = hit != negate;
  end = i + 1;
  return true;
}

bool match_from(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t, bool sep) {
  while (p < pattern.size()) {
    const char pc = pattern[p];
    if (pc == '*') {
      const bool double_star = p + 1 < pattern.size() && pattern[p + 1] == '*';
      std::size_t next = p + (double_star ? 2 : 1);
      const bool crosses = double_star || !sep;
      // "a/**/b" also matches "a/b": let "**/" match nothing.
      if (double_star && next < pattern.size() && pattern[next] == '/' &&
          match_from(pattern, next + 1, text, t, sep))
        return true;
      for (std::size_t k = t;; ++k) {
        if (match_from(pattern, next, text, k, sep)) return true;
        // Checked after the attempt, so a star may stop right before a "/" but not take it. With
        // sep, "*.txt" against "a/b.txt" fails at k = 1.
        if (k >= text.size() || (!crosses && text[k] == '/')) return false;
      }
    }
    // Stars are handled above, so "a*" still matches "a"; whatever else remains needs a character.
    if (t >= text.size()) return false;
    const char tc = text[t];
    if (pc == '?') {
      if (sep && tc == '/') return false;
      ++p, ++t;
      continue;
    }
    if (pc == '[') {
      bool matched = false;
      std::size_t end = 0;
      if (match_class(pattern, p, tc, matched, end)) {
        // With sep, even a negated class such as "[!a]" does not match "/".
        if (!matched || (sep && tc == '/')) return false;
        p = end, ++t;
        continue;
      }
    }
    if (pc == '\\' && p + 1 < pattern.size()) {
      if (pattern[p + 1] != tc) return false;
      p += 2, ++t;
      continue;
    }
    if (pc != tc) return false;
    ++p, ++t;
  }
  return t == text.size();
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, GlobOptions options) {
  return match_from(pattern, 0, text, 0, options.literal_separator);
}

}  // namespace kestrova::permissions
