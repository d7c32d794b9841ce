// The release description the update check reads from the maker's asset host, and the choice of the archive for
// the running system.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "updater/version.hpp"

namespace kestrova::updater {

// A description that cannot be read; what() is the text the page receives.
class ReleaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where one target's archive is and its signature (base64 of the minisign signature file's text).
struct ReleaseArchive {
  std::string url;
  std::string signature;
};

struct Release {
  Version version;
  std::string version_text;             // as written, "v" prefixes included
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, as written
  std::map<std::string, ReleaseArchive, std::less<>> platforms;  // empty when one archive serves every target
  std::optional<ReleaseArchive> archive;                        // the top-level "url" and "signature"

  // Reads the JSON text of a release description; throws ReleaseError.
  static Release read(std::string_view json_text);

  // The archive for `target`: its entry in "platforms" when that is given, else the top-level one; throws
  // ReleaseError naming the target when "platforms" has no entry for it.
  const ReleaseArchive& archive_for(std::string_view target) const;
};

// The target of the running system: "{os}-{arch}", e.g. "linux-x86_64".
std::string_view current_target();

// Checks an RFC 3339 date-time ("2024-05-01T12:30:00Z", "…+02:00", fractions allowed); returns the reason it is
// not one, or nullopt when it is.
std::optional<std::string> rfc3339_error(std::string_view text);

}  // namespace kestrova::updater
