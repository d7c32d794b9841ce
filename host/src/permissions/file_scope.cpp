/*
 * Decides whether a path lies within a set of allow and deny patterns. The constructor expands a
 * leading variable in each path pattern into a resolved, escaped directory, and admits() then
 * matches against the finished lists. Callers must pass admits() the result of resolve_path,
 * because it compares text and does not look at the file system. Resolution works through a queue
 * of pending parts, putting a link's target back at the front until no part is left.
 */
#include "permissions/file_scope.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "permissions/glob.hpp"

namespace kestrova::permissions {

namespace {

// Linux gives up on a path after this many links (ELOOP); so do we.
constexpr int kMaxLinks = 40;

// Puts the parts of `text` in front of `pending`, in their order.
void push_parts_front(std::deque<std::string>& pending, std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= keeps a trailing slash visible: "a/" gives "a" and "", and that empty part tells
  // resolve_path that "a" is not the last one.
  while (start <= text.size()) {
    const auto slash = text.find('/', start);
    const auto end = slash == std::string_view::npos ? text.size() : slash;
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  // No parts means the root itself.
  return out.empty() ? "/" : out;
}

bool is_glob_char(char c) { return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\'; }

}  // namespace

std::string resolve_path(std::string_view path, std::string_view cwd, LastLink last) {
  namespace fs = std::filesystem;
  std::deque<std::string> pending;
  push_parts_front(pending, path);
  // Goes in front of the parts already queued, so the working directory is resolved first, links
  // included.
  if (!path.starts_with('/')) push_parts_front(pending, cwd);

  std::vector<std::string> done;  // resolved parts below "/"
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // The parts in done are already free of links, so dropping the last one gives the real
      // parent. At the root, ".." changes nothing.
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(std::move(part));
    // A trailing "/" or "/." leaves a part pending, so "link/" follows the link, as the system does.
    if (pending.empty() && last == LastLink::keep) break;

    const std::string current = joined(done);
    std::error_code error;
    // A part that does not exist, or that cannot be looked at, is no link; the system fails on it later.
    if (!fs::is_symlink(fs::symlink_status(current, error)) || error) continue;
    // Counts links over the whole path, so a loop ends with an exception: the 41st link throws.
    if (++links > kMaxLinks) throw std::runtime_error("too many levels of symbolic links: " + std::string(path));
    const fs::path target = fs::read_symlink(current, error);
    if (error) throw std::runtime_error("cannot read the link " + current + ": " + error.message());
    // A relative target starts from the directory holding the link, so the link's own name goes.
    // If /a/link points to ../b, then /a/link/x leaves "a" done and "..", "b", "x" pending, which
    // ends as /b/x.
    done.pop_back();
    if (target.is_absolute()) done.clear();
    // The target is queued rather than accepted, because its own parts may be links too.
    push_parts_front(pending, target.native());
  }
  return joined(done);
}

std::optional<std::uint16_t> scope_variable_directory(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 23> kVariables{{
      {"AUDIO", 1},     {"CACHE", 2},      {"CONFIG", 3},     {"DATA", 4},          {"LOCALDATA", 5},
      {"DOCUMENT", 6},  {"DOWNLOAD", 7},   {"PICTURE", 8},    {"PUBLIC", 9},        {"VIDEO", 10},
      {"RESOURCE", 11}, {"TEMP", 12},      {"APPCONFIG", 13}, {"APPDATA", 14},      {"APPLOCALDATA", 15},
      {"APPCACHE", 16}, {"APPLOG", 17},    {"DESKTOP", 18},   {"EXECUTABLE", 19},         {"FONT", 20},
      {"HOME", 21},     {"RUNTIME", 22},   {"TEMPLATE", 23},
  }};
  for (const auto& [variable, directory] : kVariables)
    if (variable == name) return directory;
  return std::nullopt;
}

std::string escape_glob(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // "a*b" becomes "a\*b"; the backslash is escaped as well, so one in the text stays literal.
    if (is_glob_char(c)) out += '\\';
    out += c;
  }
  return out;
}

FileScope::FileScope(const std::vector<const ScopeSet*>& sets, const VariableLookup& lookup) {
  // "$APPDATA/**" → "<the resolved data directory, escaped>/**".
  auto expand = [&](const std::string& pattern) -> std::optional<std::string> {
    if (!pattern.starts_with('$')) return pattern;
    const auto slash = pattern.find('/');
    const std::string_view name = std::string_view(pattern).substr(1, slash == std::string::npos ? slash : slash - 1);
    const auto directory = lookup(name);
    if (!directory || directory->empty()) return std::nullopt;
    const std::string rest = slash == std::string::npos ? std::string() : pattern.substr(slash);
    // Resolved because tested paths are link-free, and escaped so that special characters in a
    // directory name do not act as wildcards.
    std::string base = escape_glob(resolve_path(*directory, "/"));
    if (base == "/" && rest.starts_with('/')) base.clear();
    return base + rest;
  };
  auto add = [&](const std::vector<ScopeEntry>& entries, std::vector<std::string>& into) {
    for (const auto& entry : entries) {
      // Entries of another kind are not path patterns and play no part in this scope.
      if (entry.kind != ScopeEntry::Kind::path) continue;
      if (auto pattern = expand(entry.pattern)) into.push_back(std::move(*pattern));
    }
  };
  for (const ScopeSet* set : sets) {
    if (!set) continue;
    add(set->allow, allow_);
    add(set->deny, deny_);
  }
}

bool FileScope::admits(std::string_view resolved_path) const {
  const GlobOptions options{.literal_separator = true};
  auto matches = [&](const std::string& pattern) { return glob_match(pattern, resolved_path, options); };
  // A deny match outweighs any allow match, and an empty allow list admits nothing.
  return std::any_of(allow_.begin(), allow_.end(), matches) && std::none_of(deny_.begin(), deny_.end(), matches);
}

}  // namespace kestrova::permissions
