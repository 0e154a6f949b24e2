#include "support/picture_file.h"

#include <algorithm>
#include <cctype>
#include <string>

// The tests' own copy of the writer: the Windows build has no stb library to
// link, and kept static it cannot meet the program's copy there.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace vesperine::test {

bool write_picture_file(const std::filesystem::path& path, int width, int height, const std::uint8_t* rgba) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const std::string name = path.string();
  if (ext == ".png") return stbi_write_png(name.c_str(), width, height, 4, rgba, width * 4) != 0;
  if (ext == ".bmp") return stbi_write_bmp(name.c_str(), width, height, 4, rgba) != 0;
  if (ext == ".jpg" || ext == ".jpeg") return stbi_write_jpg(name.c_str(), width, height, 4, rgba, 90) != 0;
  return false;
}

}  // namespace vesperine::test
