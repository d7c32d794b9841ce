// The web interface's files, compiled into the executable: a read-only map from an absolute path ("/index.html")
// to one Brotli stream. Identical files share a stream. Built by host/tools/embed.cpp from build/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestrova::assets {

struct Blob {
  const unsigned char* data;
  std::size_t size;
};

struct AssetEntry {
  std::string_view key;  // "/" + path relative to the build output, "/" as separator
  std::uint32_t blob;
};

class AssetTable {
 public:
  // `entries` must be sorted by key.
  constexpr AssetTable(std::span<const AssetEntry> entries, std::span<const Blob> blobs)
      : entries_(entries), blobs_(blobs) {}

  // The compressed stream stored under `key`, compared byte for byte.
  std::optional<std::span<const unsigned char>> find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
    if (it == entries_.end() || it->key != key) return std::nullopt;
    const Blob& blob = blobs_[it->blob];
    return std::span<const unsigned char>(blob.data, blob.size);
  }

  std::span<const AssetEntry> entries() const { return entries_; }
  std::size_t stream_count() const { return blobs_.size(); }

 private:
  std::span<const AssetEntry> entries_;
  std::span<const Blob> blobs_;
};

// The table of this build's web interface (generated).
extern const AssetTable app_assets;

}  // namespace kestrova::assets
