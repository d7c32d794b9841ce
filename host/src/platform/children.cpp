#include "platform/children.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <utility>

namespace kestrova::platform {

namespace {

// The parent id in a stat line "{id} ({name}) {state} {parent} ...": the name may hold blanks and parentheses,
// so the fields are counted from its last ")".
int parent_in(const std::string& stat) {
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  int parent = -1;
  if (!(fields >> state >> parent)) return -1;
  return parent;
}

// The kernel's own lists of the children of each thread of `parent` ("{proc}/{parent}/task/{id}/children"), or
// nothing when it keeps none (or a thread's list could not be read).
std::optional<std::vector<int>> listed_children(int parent, const std::string& proc) {
  std::vector<int> children;
  bool listed = false;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/" + std::to_string(parent) + "/task", error)) {
    std::ifstream in(task.path() / "children");
    if (!in) return std::nullopt;
    listed = true;
    for (int id = 0; in >> id;) children.push_back(id);
  }
  if (!listed) return std::nullopt;
  return children;
}

}  // namespace

std::vector<int> children_of(int parent, const std::string& proc) {
  // One small file per thread, rather than the stat of every process on the machine.
  if (auto listed = listed_children(parent, proc)) return std::move(*listed);
  std::vector<int> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(proc, error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (parent_in(stat) == parent) children.push_back(std::atoi(name.c_str()));
  }
  return children;
}

}  // namespace kestrova::platform
