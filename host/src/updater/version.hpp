// Semantic versions of releases: parsing ("v" characters in front are ignored) and their order.
#pragma once

#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::updater {

class VersionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"; empty for a release
  std::vector<std::string> build;  // dot-separated identifiers after "+"

  // Throws VersionError with a text saying what is wrong.
  static Version parse(std::string_view text);
  std::string to_string() const;

  // Major, minor, patch; then a version with a pre-release part is lower than the same one without, identifiers
  // compared one by one (numeric ones by value and lower than alphanumeric ones); then the build metadata the
  // same way, a version without it lowest.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace kestrova::updater
