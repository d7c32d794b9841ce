// Reading the application's icon files: Windows icon (.ico) containers whose images are stored as PNG, which is
// how the icon tools of today write them (and which GdkPixbuf's icon reader refuses).
#pragma once

#include <optional>
#include <span>

namespace kestrova::assets {

// When `file` is an icon container whose largest image is stored as PNG, that PNG; otherwise nullopt (not an icon
// container, damaged, or its largest image is a bitmap).
std::optional<std::span<const unsigned char>> largest_png_in_ico(std::span<const unsigned char> file);

}  // namespace kestrova::assets
