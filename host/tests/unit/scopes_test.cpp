#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "permissions/file_scope.hpp"
#include "permissions/url_scope.hpp"

namespace kestrova::permissions {
namespace {

namespace fs = std::filesystem;

// A small tree with links that stay inside the data directory, lead out of it, and loop:
//   root/data/app/stores/sites        root/secret/file
//   root/data/app/inside -> stores    root/data/app/outside -> root/secret    root/data/app/loop -> loop
//   root/data/app2/x                  root/link-to-data -> data
class ScopeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "kestrova-scope-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    root = resolve_path(name, "/");
    fs::create_directories(app() + "/stores");
    fs::create_directories(root + "/data/app2");
    fs::create_directories(root + "/secret");
    std::ofstream(app() + "/stores/sites") << "{}";
    std::ofstream(root + "/secret/file") << "secret";
    std::ofstream(root + "/data/app2/x") << "x";
    fs::create_directory_symlink("stores", app() + "/inside");
    fs::create_directory_symlink(root + "/secret", app() + "/outside");
    fs::create_symlink("loop", app() + "/loop");
    fs::create_directory_symlink("data", root + "/link-to-data");
  }
  void TearDown() override { fs::remove_all(root); }

  std::string app() const { return root + "/data/app"; }

  std::string root;
};

TEST_F(ScopeTree, ResolvesDotsAndLinksTheWayTheSystemWould) {
  const struct {
    std::string path;
    LastLink last;
    std::string resolved;  // below root
  } rows[] = {
      {"stores/sites", LastLink::follow, "/data/app/stores/sites"},
      {"./stores//../stores/./sites", LastLink::follow, "/data/app/stores/sites"},
      {"new/dir/file.json", LastLink::follow, "/data/app/new/dir/file.json"},
      {"inside/sites", LastLink::follow, "/data/app/stores/sites"},
      {"outside/file", LastLink::follow, "/secret/file"},
      {"outside", LastLink::follow, "/secret"},
      {"outside", LastLink::keep, "/data/app/outside"},
      {"outside/", LastLink::keep, "/secret"},
      {"outside/.", LastLink::keep, "/secret"},
      // A part that does not exist yet, and then ".." back into real directories: the link is still followed.
      {"new/../outside/file", LastLink::follow, "/secret/file"},
      // ".." after a link climbs from the link's target, not from the link.
      {"outside/../data/app2/x", LastLink::follow, "/data/app2/x"},
      {"../app2/x", LastLink::follow, "/data/app2/x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(resolve_path(row.path, app(), row.last), root + row.resolved);
  }
  EXPECT_EQ(resolve_path(root + "/link-to-data/app/stores", "/"), app() + "/stores");
  EXPECT_EQ(resolve_path("../../../../../../../../..", app()), "/");
}

TEST_F(ScopeTree, GivesUpOnALoopOfLinks) {
  EXPECT_THROW(resolve_path("loop/file", app()), std::runtime_error);
  EXPECT_EQ(resolve_path("loop", app(), LastLink::keep), app() + "/loop");
}

TEST_F(ScopeTree, AdmitsOnlyPathsThatResolveInsideTheDirectories) {
  const ScopeSet command{{{ScopeEntry::Kind::path, "$APPDATA/**"}}, {{ScopeEntry::Kind::path, "$APPDATA/private/**"}}};
  const ScopeSet global{{{ScopeEntry::Kind::path, "$RESOURCE/**"}, {ScopeEntry::Kind::path, "$NOSUCH/**"}}, {}};
  // The data directory is named through a link, as an XDG setting may do; patterns use its real place.
  const std::map<std::string, std::string, std::less<>> directories{{"APPDATA", root + "/link-to-data/app"},
                                                                    {"RESOURCE", root + "/data/app2"}};
  const FileScope scope({&command, &global, nullptr}, [&](std::string_view name) -> std::optional<std::string> {
    auto it = directories.find(name);
    return it == directories.end() ? std::nullopt : std::optional(it->second);
  });

  const struct {
    std::string path;
    bool admitted;
  } rows[] = {
      {"stores/sites", true},
      {"stores/webflow/new.json", true},
      {"inside/sites", true},
      {"private/key", false},           // denied below the admitted directory
      {"inside/../private/key", false},
      {"", false},                      // the directory itself is not below it
      {"outside/file", false},          // a link out of the scope
      {"new/../outside/file", false},
      {"../../secret/file", false},     // ".." out of the scope
      {"../app2/x", true},              // into the other admitted directory
      {"../app2", false},
      {"../app-other/x", false},        // a sibling whose name begins like the directory's
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(scope.admits(resolve_path(row.path, app())), row.admitted);
  }
  EXPECT_FALSE(scope.admits("/"));
}

TEST_F(ScopeTree, TakesGlobCharactersInDirectoryNamesLiterally) {
  const std::string odd = root + "/data/a*[b]";
  fs::create_directories(odd);
  const ScopeSet set{{{ScopeEntry::Kind::path, "$APPDATA/**"}}, {}};
  const FileScope scope({&set}, [&](std::string_view) { return std::optional(odd); });
  EXPECT_TRUE(scope.admits(odd + "/file"));
  EXPECT_FALSE(scope.admits(root + "/data/axb/file"));
  EXPECT_FALSE(scope.admits(root + "/data/a-anything-b/file"));
}

TEST(ScopeVariables, NameTheBaseDirectories) {
  EXPECT_EQ(scope_variable_directory("APPDATA"), 14);
  EXPECT_EQ(scope_variable_directory("RESOURCE"), 11);
  EXPECT_EQ(scope_variable_directory("HOME"), 21);
  EXPECT_EQ(scope_variable_directory("appdata"), std::nullopt);
}

TEST(UrlScope, TestsDenyThenAllowWithAndWithoutTheTrailingSlash) {
  const ScopeSet scope{{{ScopeEntry::Kind::url, "https://api.localhost/v2"},
                        {ScopeEntry::Kind::url, "https://*.shop.localhost/*"},
                        {ScopeEntry::Kind::path, "*"}},
                       {{ScopeEntry::Kind::url, "https://blocked.shop.localhost/*"}}};
  const struct {
    std::string_view url;
    bool admitted;
  } rows[] = {
      {"https://api.localhost/v2", true},
      {"https://api.localhost/v2/", true},
      {"https://api.localhost/v2/sites", false},
      {"https://a.shop.localhost/graphql", true},
      {"https://blocked.shop.localhost/graphql", false},
      {"http://a.shop.localhost/graphql", false},
      {"ftp://anything", false},  // a path pattern is no URL pattern
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(url_admitted(&scope, row.url), row.admitted);
  }
  EXPECT_FALSE(url_admitted(nullptr, "https://api.localhost/v2"));

  const ScopeSet everything{{{ScopeEntry::Kind::url, "*"}}, {}};
  EXPECT_TRUE(url_admitted(&everything, "ftp://files.localhost/a"));
  EXPECT_TRUE(url_admitted(&everything, "data:text/plain,hi"));
}

}  // namespace
}  // namespace kestrova::permissions
