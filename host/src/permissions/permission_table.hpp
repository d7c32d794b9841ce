// The permission table: which service commands a window may call, and inside which file and URL scopes.
// Built once at start from the capability description that the build resolved; never changed afterwards, so
// any thread may read it without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::permissions {

// Where a command may come from: pages the host serves itself (local), or remote pages whose URL matches.
struct Context {
  bool local = true;
  std::string remote_url_pattern;
};

struct CommandGrant {
  std::vector<std::string> windows;   // glob patterns for window labels
  std::vector<std::string> webviews;  // glob patterns for webview labels
  std::optional<std::uint64_t> scope;
};

// One scope object: a file pattern ({"path": ...}, beginning with a base-directory variable) or a URL pattern.
struct ScopeEntry {
  enum class Kind { path, url } kind = Kind::path;
  std::string pattern;
};

struct ScopeSet {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

struct TableEntry {
  std::string command;
  Context context;
  CommandGrant grant;
};

// Who is calling.
struct Caller {
  bool local = false;
  std::string_view page_url;
  std::string_view window_label;
  std::string_view webview_label;
};

class PermissionTable {
 public:
  PermissionTable() = default;
  PermissionTable(std::vector<TableEntry> allowed, std::vector<TableEntry> denied,
                  std::map<std::uint64_t, ScopeSet> scopes, std::map<std::string, ScopeSet> global_scopes);

  // The grant that admits `command` for `caller`, or nullptr when the call is refused.
  const CommandGrant* resolve(std::string_view command, const Caller& caller) const;

  const ScopeSet* scope(std::uint64_t id) const;
  const ScopeSet* global_scope(std::string_view service) const;
  std::size_t allowed_count() const { return allowed_.size(); }
  std::vector<std::string> allowed_commands() const;

 private:
  std::multimap<std::string, TableEntry, std::less<>> allowed_;
  std::multimap<std::string, TableEntry, std::less<>> denied_;
  std::map<std::uint64_t, ScopeSet> scopes_;
  std::map<std::string, ScopeSet, std::less<>> global_scopes_;
};

// The table resolved from host/permissions/ at build time.
PermissionTable app_permission_table();

}  // namespace kestrova::permissions
