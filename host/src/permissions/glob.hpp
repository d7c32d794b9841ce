// Glob patterns of the permission table: window and webview labels, URL scopes and file scopes.
#pragma once

#include <string_view>

namespace kestrova::permissions {

struct GlobOptions {
  // When set, "*" and "?" never match "/" and only "**" crosses directories (file scopes).
  bool literal_separator = false;
};

// "*" any run of characters, "**" any run including "/", "?" one character, "[abc]" / "[!a-z]" a class,
// "\\x" a literal x. Matches the whole text, byte for byte.
bool glob_match(std::string_view pattern, std::string_view text, GlobOptions options = {});

}  // namespace kestrova::permissions
