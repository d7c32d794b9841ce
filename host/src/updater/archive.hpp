// Reading the update archive: a gzip-compressed tar file that holds the application bundle. Every entry is
// checked before anything is installed: an absolute path, a ".." component, or a link whose target lies outside
// the bundle refuses the whole archive.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::updater {

class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest release description, archive and unpacked executable the updater takes.
struct SizeLimits {
  std::uint64_t description = std::uint64_t{1} << 20;  // 1 MiB
  std::uint64_t archive = std::uint64_t{512} << 20;    // 512 MiB as downloaded
  std::uint64_t unpacked = std::uint64_t{512} << 20;   // 512 MiB: the executable, unpacked
};

// "512 MiB", "64 KiB", "1000 bytes".
std::string size_text(std::uint64_t bytes);

// The archive unpacks to more than the limit it was read with.
class ArchiveTooLarge : public ArchiveError {
 public:
  using ArchiveError::ArchiveError;
};

struct ArchiveEntry {
  enum class Kind { file, directory, symlink, hardlink };
  Kind kind = Kind::file;
  std::string path;                 // as written in the archive
  std::vector<std::string> parts;   // its components, "" and "." dropped
  std::uint32_t mode = 0;           // permission bits
  std::string link_target;          // symlink and hardlink entries
  std::vector<std::uint8_t> data;   // file entries
};

// Inflates gzip data (one or more members); throws ArchiveError, and ArchiveTooLarge as soon as the output passes
// `limit` bytes (so that a small archive of a huge file is refused before it fills the memory).
std::vector<std::uint8_t> gunzip(std::span<const std::uint8_t> compressed, std::uint64_t limit = SizeLimits{}.unpacked);

// Reads the entries of a tar file (ustar, with GNU long names and pax path records); throws ArchiveError for a
// damaged archive, an entry kind other than file, directory or link, and every unsafe entry. The bundle is the
// first component of each path: a link's target must stay inside the bundle of the link.
std::vector<ArchiveEntry> read_tar(std::span<const std::uint8_t> tar);

// gunzip, then read_tar; throws ArchiveError when a file of the archive is larger than `unpacked_limit`.
std::vector<ArchiveEntry> read_bundle_archive(std::span<const std::uint8_t> archive,
                                              std::uint64_t unpacked_limit = SizeLimits{}.unpacked);

}  // namespace kestrova::updater
