/*
 * Builds small icon containers in memory and checks which image largest_png_in_ico hands back. The
 * images to be told apart carry a tag letter as their last byte, so the returned bytes show which
 * entry was chosen. The rows cover the choice by size and then by colour depth, and the inputs for
 * which nothing may come back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/icon_image.hpp"

namespace kestrova::assets {
namespace {

using Bytes = std::vector<unsigned char>;

const Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 'p', 'n', 'g'};
const Bytes kBitmap = {0x28, 0, 0, 0, 'b', 'm', 'p'};  // a BITMAPINFOHEADER begins with its size, 40

struct Image {
  unsigned char width, height;  // 0 stands for 256
  unsigned short depth;
  Bytes data;
};

// Appends `value` with its lowest byte first, as the container stores numbers: put(out, 40, 4)
// adds 40, 0, 0, 0. A shift past the width of `unsigned` is undefined, so `bytes` must stay at 4
// or less.
void put(Bytes& out, unsigned value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

Bytes ico(const std::vector<Image>& images, unsigned type = 1) {
  Bytes out;
  put(out, 0, 2);
  put(out, type, 2);
  put(out, static_cast<unsigned>(images.size()), 2);
  // Image data starts after the 6-byte header and one 16-byte entry per image, so two images of 12
  // bytes each lie at 38 and 50.
  unsigned offset = static_cast<unsigned>(6 + 16 * images.size());
  for (const Image& image : images) {
    out.insert(out.end(), {image.width, image.height, 0, 0});
    put(out, 1, 2);
    put(out, image.depth, 2);
    put(out, static_cast<unsigned>(image.data.size()), 4);
    put(out, offset, 4);
    offset += static_cast<unsigned>(image.data.size());
  }
  for (const Image& image : images) out.insert(out.end(), image.data.begin(), image.data.end());
  return out;
}

Bytes tagged(Bytes data, char tag) {
  data.push_back(static_cast<unsigned char>(tag));
  return data;
}

// A smaller PNG is no substitute: when the largest image is a bitmap, the result is empty.
TEST(IconImage, TakesTheLargestImageWhenItIsStoredAsPng) {
  Bytes truncated_table = ico({{16, 16, 32, kPng}});
  // Leaves the header and 6 of the entry's 16 bytes.
  truncated_table.resize(12);
  Bytes past_the_end = ico({{16, 16, 32, kPng}});
  // The entry still claims 11 bytes, but 10 remain.
  past_the_end.pop_back();
  const struct {
    std::string name;
    Bytes file;
    std::optional<char> picked;  // the tag of the image expected back
  } rows[] = {
      {"256 beats 16", ico({{16, 16, 32, tagged(kPng, 'a')}, {0, 0, 32, tagged(kPng, 'b')}}), 'b'},
      {"first of the sizes listed", ico({{0, 0, 32, tagged(kPng, 'a')}, {64, 64, 32, tagged(kPng, 'b')}}), 'a'},
      {"deeper colour at the same size", ico({{32, 32, 8, tagged(kPng, 'a')}, {32, 32, 32, tagged(kPng, 'b')}}), 'b'},
      {"largest is a bitmap", ico({{16, 16, 32, tagged(kPng, 'a')}, {32, 32, 32, tagged(kBitmap, 'b')}}), {}},
      {"bitmaps beside a larger PNG", ico({{32, 32, 32, tagged(kBitmap, 'a')}, {0, 0, 32, tagged(kPng, 'b')}}), 'b'},
      {"a PNG file is no container", kPng, {}},
      {"cursor container", ico({{16, 16, 32, kPng}}, 2), {}},
      {"no images", ico({}), {}},
      {"entry table cut short", truncated_table, {}},
      {"image runs past the end", past_the_end, {}},
      {"empty", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto found = largest_png_in_ico(row.file);
    ASSERT_EQ(found.has_value(), row.picked.has_value());
    if (!found) continue;
    EXPECT_TRUE(std::equal(kPng.begin(), kPng.end(), found->begin()));
    // One byte more than kPng, for the tag; a slice that ran on into the next image would be
    // longer.
    EXPECT_EQ(found->size(), kPng.size() + 1);
    EXPECT_EQ(static_cast<char>(found->back()), *row.picked);
  }
}

}  // namespace
}  // namespace kestrova::assets
