/*
 * Answers whether a caller may run a command, and looks up scope sets by id or service name. The
 * constructor files the entries under their command names, so one command may have several grants
 * and denials. resolve goes through the denials first, then returns the first grant whose context
 * and labels fit. Returned pointers refer into the table and live no longer than it does.
 */
#include "permissions/permission_table.hpp"

#include <algorithm>

#include "permissions/glob.hpp"

namespace kestrova::permissions {

namespace {

bool context_matches(const Context& context, const Caller& caller) {
  if (context.local) return caller.local;
  return !caller.local && glob_match(context.remote_url_pattern, caller.page_url);
}

bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, label); });
}

}  // namespace

PermissionTable::PermissionTable(std::vector<TableEntry> allowed, std::vector<TableEntry> denied,
                                 std::map<std::uint64_t, ScopeSet> scopes,
                                 std::map<std::string, ScopeSet> global_scopes)
    : scopes_(std::move(scopes)), global_scopes_(global_scopes.begin(), global_scopes.end()) {
  // The pair builds its key before its value, so the name is copied before the entry is moved
  // from.
  for (auto& entry : allowed) allowed_.emplace(entry.command, std::move(entry));
  for (auto& entry : denied) denied_.emplace(entry.command, std::move(entry));
}

const CommandGrant* PermissionTable::resolve(std::string_view command, const Caller& caller) const {
  // A denial looks at the context alone: its window and webview patterns play no part.
  for (auto [it, end] = denied_.equal_range(command); it != end; ++it)
    if (context_matches(it->second.context, caller)) return nullptr;
  for (auto [it, end] = allowed_.equal_range(command); it != end; ++it) {
    const TableEntry& entry = it->second;
    if (!context_matches(entry.context, caller)) continue;
    // One matching label is enough, and a grant with both lists empty admits nobody.
    if (any_match(entry.grant.webviews, caller.webview_label) || any_match(entry.grant.windows, caller.window_label))
      return &entry.grant;
  }
  return nullptr;
}

const ScopeSet* PermissionTable::scope(std::uint64_t id) const {
  auto it = scopes_.find(id);
  return it == scopes_.end() ? nullptr : &it->second;
}

const ScopeSet* PermissionTable::global_scope(std::string_view service) const {
  auto it = global_scopes_.find(service);
  return it == global_scopes_.end() ? nullptr : &it->second;
}

std::vector<std::string> PermissionTable::allowed_commands() const {
  std::vector<std::string> names;
  // Names come out sorted, and a command with two grants appears twice.
  for (const auto& [name, entry] : allowed_) names.push_back(name);
  return names;
}

}  // namespace kestrova::permissions
