/*
 * Walks the directory of an icon container once, keeping a view of the biggest image so far, and
 * tests for the PNG signature only on the final winner. A large bitmap therefore hides a smaller
 * PNG, and the answer is nullopt. The returned span points into the caller's buffer and is valid
 * only as long as that is.
 */
#include "assets/icon_image.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace kestrova::assets {

namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t little_endian(std::span<const unsigned char> bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::optional<std::span<const unsigned char>> largest_png_in_ico(std::span<const unsigned char> file) {
  // Header: reserved (0), type (1 = icon), image count; then one 16-byte entry per image.
  if (file.size() < kHeaderSize || little_endian(file.subspan(0, 2)) != 0 || little_endian(file.subspan(2, 2)) != 1)
    return std::nullopt;
  const std::size_t count = little_endian(file.subspan(4, 2));
  // With 3 images the file needs at least 6 + 3 * 16 = 54 bytes; this keeps each subspan in the
  // loop within range.
  if (count == 0 || file.size() < kHeaderSize + count * kEntrySize) return std::nullopt;

  std::optional<std::span<const unsigned char>> best;
  unsigned best_area = 0, best_depth = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto entry = file.subspan(kHeaderSize + i * kEntrySize, kEntrySize);
    // A width or height of 0 stands for 256.
    const unsigned width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
    const unsigned depth = little_endian(entry.subspan(6, 2));
    const std::size_t size = little_endian(entry.subspan(8, 4)), offset = little_endian(entry.subspan(12, 4));
    // Comparing against the space left after `offset` avoids a sum that could wrap. One entry out
    // of range rejects the whole container.
    if (offset > file.size() || size > file.size() - offset) return std::nullopt;
    // Area decides, then depth; on a full tie the earlier entry stays. No area is 0, so the first
    // entry always sets `best`.
    if (width * height < best_area || (width * height == best_area && depth <= best_depth)) continue;
    best_area = width * height;
    best_depth = depth;
    best = file.subspan(offset, size);
  }
  const auto image = *best;
  const bool png = image.size() >= kPngSignature.size() &&
                   std::equal(kPngSignature.begin(), kPngSignature.end(), image.begin(),
                              [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
  return png ? best : std::nullopt;
}

}  // namespace kestrova::assets
