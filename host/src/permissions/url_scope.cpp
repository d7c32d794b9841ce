/*
 * Checks a URL against a scope's deny list, then its allow list, so a URL on both is refused. Path
 * entries are skipped, and the default glob options let "*" run across "/".
 */
#include "permissions/url_scope.hpp"

#include <algorithm>

#include "permissions/glob.hpp"

namespace kestrova::permissions {

namespace {

bool any_url_match(const std::vector<ScopeEntry>& entries, std::string_view url) {
  std::string_view trimmed = url;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return std::any_of(entries.begin(), entries.end(), [&](const ScopeEntry& entry) {
    if (entry.kind != ScopeEntry::Kind::url) return false;
    return glob_match(entry.pattern, url) || (trimmed.size() != url.size() && glob_match(entry.pattern, trimmed));
  });
}

}  // namespace

bool url_admitted(const ScopeSet* scope, std::string_view url) {
  if (!scope) return false;
  return !any_url_match(scope->deny, url) && any_url_match(scope->allow, url);
}

}  // namespace kestrova::permissions
