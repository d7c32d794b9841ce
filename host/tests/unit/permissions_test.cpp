/*
 * Checks who may call which command. The glob tests cover the pattern matching on its own; the
 * next group queries the application's real table for its size, its refusals and its file and URL
 * scopes; the last test builds a small table by hand to show how allowed and denied entries
 * combine. A query passes a command name and a caller to resolve, which returns the grant, or null
 * for a refusal. A grant may carry a scope id, which the table turns into a set of patterns.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "permissions/glob.hpp"
#include "permissions/permission_table.hpp"

namespace kestrova::permissions {
namespace {

// The fields are the local-page flag, the page's address, the window label and the webview label,
// in that order.
const Caller kMain{true, "kestrova://localhost/", "main", "main"};

TEST(Glob, MatchesLabelsUrlsAndPaths) {
  const struct {
    std::string_view pattern, text;
    bool separator, match;
  } rows[] = {
      {"main", "main", false, true},
      {"main", "main2", false, false},
      {"*", "", false, true},
      {"*", "https://shop.test/a/b?c", false, true},
      {"ma?n", "main", false, true},
      {"[mn]ain", "nain", false, true},
      {"[!m]ain", "main", false, false},
      {"/data/**", "/data/stores/webflow/site.json", true, true},
      {"/data/**", "/data/x", true, true},
      {"/data/**", "/data", true, false},
      {"/data/**", "/database/x", true, false},
      {"/data/*", "/data/a/b", true, false},
      {"/data/*", "/data/a/b", false, true},
      {"/a/**/b", "/a/b", true, true},
      {"/a/**/b", "/a/x/y/b", true, true},
      {"\\*", "*", false, true},
      {"\\*", "x", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + std::string(row.text));
    EXPECT_EQ(glob_match(row.pattern, row.text, {row.separator}), row.match);
  }
}

// The 92 commands of the platform services, and the three of the credential store.
TEST(AppTable, GrantsExactlyTheNinetyFiveCommandsToWindowMain) {
  const PermissionTable table = app_permission_table();
  EXPECT_EQ(table.allowed_count(), 95u);
  for (const std::string& name : table.allowed_commands()) {
    SCOPED_TRACE(name);
    EXPECT_NE(table.resolve(name, kMain), nullptr);
  }
}

TEST(AppTable, RefusesWhatItDoesNotList) {
  const PermissionTable table = app_permission_table();
  // The last two names are variants of the granted "plugin:fs|read_text_file", one with a trailing
  // blank and one in another case; names are not normalised before the lookup.
  for (const char* name : {"plugin:process|exit", "plugin:window|center", "plugin:window|set_size",
                           "plugin:window|set_focus", "plugin:menu|new", "plugin:webview|print",
                           "plugin:nosuch|thing", "plugin:fs|read_text_file ", "plugin:FS|read_text_file"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(table.resolve(name, kMain), nullptr);
  }
}

TEST(AppTable, AdmitsOnlyTheLocalPagesOfWindowMain) {
  const PermissionTable table = app_permission_table();
  const Caller remote{false, "https://evil.test/", "main", "main"};
  const Caller other_window{true, "kestrova://localhost/", "second", "second"};
  const Caller other_webview_in_main{true, "kestrova://localhost/", "main", "inner"};
  EXPECT_EQ(table.resolve("plugin:process|restart", remote), nullptr);
  EXPECT_EQ(table.resolve("plugin:process|restart", other_window), nullptr);
  // The window label is enough: a webview labelled "inner" is admitted because it sits in window
  // main.
  EXPECT_NE(table.resolve("plugin:process|restart", other_webview_in_main), nullptr);
}

TEST(AppTable, CarriesTheFileAndUrlScopes) {
  const PermissionTable table = app_permission_table();
  // Null comes back both for a refused command and for a granted one without a scope, so a null
  // result here does not by itself mean a refusal.
  const auto scope_of = [&](const char* name) -> const ScopeSet* {
    const CommandGrant* grant = table.resolve(name, kMain);
    return grant && grant->scope ? table.scope(*grant->scope) : nullptr;
  };
  const auto patterns = [](const std::vector<ScopeEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.pattern);
    return out;
  };
  const std::vector<std::string> files{"$APPDATA/**", "$RESOURCE/**"};
  const ScopeSet* read = scope_of("plugin:fs|read_text_file");
  const ScopeSet* write = scope_of("plugin:fs|write_text_file");
  const ScopeSet* http = scope_of("plugin:http|fetch");
  // Stops the test here if a scope is absent, since the lines below dereference the three
  // pointers.
  ASSERT_TRUE(read && write && http);
  EXPECT_NE(read, write);  // two records, equal in content
  EXPECT_EQ(patterns(read->allow), files);
  EXPECT_EQ(patterns(write->allow), files);
  EXPECT_EQ(patterns(http->allow), std::vector<std::string>{"*"});
  EXPECT_EQ(http->allow.front().kind, ScopeEntry::Kind::url);
  ASSERT_NE(table.global_scope("fs"), nullptr);
  EXPECT_EQ(patterns(table.global_scope("fs")->allow), files);
  EXPECT_EQ(table.global_scope("http"), nullptr);
  EXPECT_EQ(scope_of("plugin:window|close"), nullptr);
}

TEST(PermissionTable, ADeniedEntryWinsOverAnAllowedOne) {
  // The window pattern "*" matches every label, which leaves the local flag and the address
  // pattern to decide the outcome.
  const auto entry = [](std::string command, bool local, std::string pattern) {
    TableEntry e;
    e.command = std::move(command);
    e.context.local = local;
    e.context.remote_url_pattern = std::move(pattern);
    e.grant.windows.push_back("*");
    return e;
  };
  std::vector<TableEntry> allowed, denied;
  allowed.push_back(entry("plugin:x|y", true, ""));
  allowed.push_back(entry("plugin:r|s", false, "https://ok.test/*"));
  denied.push_back(entry("plugin:x|y", true, ""));
  PermissionTable table(std::move(allowed), std::move(denied), {}, {});
  EXPECT_EQ(table.resolve("plugin:x|y", kMain), nullptr);
  EXPECT_NE(table.resolve("plugin:r|s", Caller{false, "https://ok.test/page", "main", "main"}), nullptr);
  EXPECT_EQ(table.resolve("plugin:r|s", Caller{false, "https://bad.test/page", "main", "main"}), nullptr);
  // A grant for remote pages does not extend to local ones, even in window main.
  EXPECT_EQ(table.resolve("plugin:r|s", kMain), nullptr);
}

}  // namespace
}  // namespace kestrova::permissions
