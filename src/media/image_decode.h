// Decoding picture files into RGBA: PNG, JPEG, GIF (first frame) and BMP through
// stb_image, WebP through libwebp. The format is chosen by the file name's extension.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/services.h"

namespace vesperine {

struct PictureLimits {
  // Checked on the header before any pixel is decoded: a tiny file can claim a huge size.
  std::uint64_t max_pixels = 100'000'000;
  std::uint32_t max_side = 16384;
  // Larger pictures are shrunk to fit inside this box, aspect ratio kept.
  std::uint32_t fit_width = 2560;
  std::uint32_t fit_height = 1600;
};

// The size a picture is shrunk to so it fits inside fit_w x fit_h (never enlarged).
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t w, std::uint32_t h, std::uint32_t fit_w,
                                                    std::uint32_t fit_h);

// Decodes bytes of the format named by `extension` (".png", ".JPG", ...); none on any failure.
std::optional<RgbaFrame> decode_picture(std::string_view bytes, std::string_view extension,
                                        const PictureLimits& limits = {});

// Reads and decodes a file; none when it cannot be read or decoded.
std::optional<RgbaFrame> load_picture_file(const std::filesystem::path& path, const PictureLimits& limits = {});

}  // namespace vesperine
