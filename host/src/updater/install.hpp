// Putting a verified update in place. On Linux the application bundle is the executable itself: the archive holds
// the new executable as its one file (a top-level entry, any name; a leading "./" directory entry is allowed), and
// that file replaces the bundle. Each entry's first path component stands for the bundle, so an archive whose
// entries would land below it, or that holds anything but that one file, is refused.
//
// The new file is written next to the bundle and renamed over it in one step: until that rename the old
// executable is untouched, and any failure before it leaves the old one in place and removes what was written.
// The running process keeps its old code (it holds the old file open) until it is restarted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/archive.hpp"

namespace kestrova::updater {

// The bundle of an executable (links already resolved). On macOS, when the path contains ".app/" exactly once, the
// part before it followed by ".app"; otherwise, and on every other system, the executable path itself.
std::string bundle_path(std::string_view executable);

// Removes the staging files (".{name}.update-XXXXXX" beside the bundle) that an install killed before it was done
// left behind; one that a running install holds stays.
void remove_abandoned_staging(const std::filesystem::path& bundle);

// Installs the entries of a read archive over `bundle`, the executable with mode 0755 whatever the archive says;
// throws ArchiveError (bad layout) or std::filesystem::filesystem_error (writing failed). Nothing of the bundle
// changes when it throws.
void install_bundle(const std::vector<ArchiveEntry>& entries, const std::filesystem::path& bundle);

// Reads the gzip-compressed tar archive and installs it; a file that unpacks to more than `unpacked_limit` bytes
// is refused before it is held whole.
void install_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& bundle,
                     std::uint64_t unpacked_limit = SizeLimits{}.unpacked);

}  // namespace kestrova::updater
