#pragma once
// Picture files for tests: pictures to decode, and pictures kept for a look by eye.

#include <cstdint>
#include <filesystem>

namespace vesperine::test {

// Writes `width` x `height` RGBA pixels, rows packed, to `path` in the format
// its extension names: ".png", ".bmp" or ".jpg"/".jpeg" (quality 90), in any
// case. False when the file could not be written or the extension is none of these.
bool write_picture_file(const std::filesystem::path& path, int width, int height, const std::uint8_t* rgba);

}  // namespace vesperine::test
