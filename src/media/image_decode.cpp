/*
 * Turns picture files or bytes into tightly packed RGBA frames, four bytes per pixel, no larger
 * than the fitting box. The size claimed by the header is checked against the limits before memory
 * for the pixels is taken, then the picture is decoded in full and shrunk if needed. Failures at
 * each stage come back as an empty optional. No state is shared between calls.
 */
#include "media/image_decode.h"
#include "platform/text_path.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <fstream>

// Private copies of the decoders: other parts of the program may compile their own.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vesperine {
namespace {

// Names the library that decodes, not the exact file type. stb_image tells its own formats apart
// by content, so a PNG named ".jpg" still decodes, but one named ".webp" does not.
enum class PictureFormat { Stb, Webp, Unknown };

PictureFormat format_of(std::string_view extension) {
  std::string ext(extension);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which
  // non-ASCII bytes can be.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".bmp") return PictureFormat::Stb;
  if (ext == ".webp") return PictureFormat::Webp;
  return PictureFormat::Unknown;
}

bool within_limits(std::uint64_t w, std::uint64_t h, const PictureLimits& limits) {
  // The side checks run first and bound both factors to 32 bits, so the 64-bit product cannot
  // overflow.
  return w > 0 && h > 0 && w <= limits.max_side && h <= limits.max_side && w * h <= limits.max_pixels;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t w, std::uint32_t h, std::uint32_t fit_w,
                                                    std::uint32_t fit_h) {
  if (w <= fit_w && h <= fit_h) return {w, h};
  // Whichever side binds gets exactly the box size; the other is rounded.
  if (std::uint64_t(w) * fit_h >= std::uint64_t(h) * fit_w) {
    const auto nh = static_cast<std::uint32_t>((std::uint64_t(h) * fit_w + w / 2) / w);
    return {fit_w, std::max<std::uint32_t>(nh, 1)};
  }
  const auto nw = static_cast<std::uint32_t>((std::uint64_t(w) * fit_h + h / 2) / h);
  return {std::max<std::uint32_t>(nw, 1), fit_h};
}

std::optional<RgbaFrame> decode_picture(std::string_view bytes, std::string_view extension,
                                        const PictureLimits& limits) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // stb_image takes the length as an int, so larger input is refused before the narrowing below.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const int size = static_cast<int>(bytes.size());
  RgbaFrame frame;
  switch (format_of(extension)) {
    case PictureFormat::Stb: {
      int w = 0, h = 0, channels = 0;
      if (!stbi_info_from_memory(data, size, &w, &h, &channels)) return std::nullopt;
      if (!within_limits(w, h, limits)) return std::nullopt;
      // The final 4 asks for RGBA whatever the file holds; `channels` receives the file's own
      // count and is not used.
      unsigned char* pixels = stbi_load_from_memory(data, size, &w, &h, &channels, 4);
      if (!pixels) return std::nullopt;
      frame.width = static_cast<std::uint32_t>(w);
      frame.height = static_cast<std::uint32_t>(h);
      frame.pixels.assign(pixels, pixels + std::size_t(w) * h * 4);
      stbi_image_free(pixels);
      break;
    }
    case PictureFormat::Webp: {
      int w = 0, h = 0;
      if (!WebPGetInfo(data, bytes.size(), &w, &h)) return std::nullopt;
      if (!within_limits(w, h, limits)) return std::nullopt;
      frame.width = static_cast<std::uint32_t>(w);
      frame.height = static_cast<std::uint32_t>(h);
      frame.pixels.resize(std::size_t(w) * h * 4);
      // The last argument is the row stride; w * 4 means no padding, which matches the buffer size
      // above.
      if (!WebPDecodeRGBAInto(data, bytes.size(), frame.pixels.data(), frame.pixels.size(), w * 4))
        return std::nullopt;
      break;
    }
    case PictureFormat::Unknown:
      return std::nullopt;
  }
  const auto [fw, fh] = fitted_size(frame.width, frame.height, limits.fit_width, limits.fit_height);
  if (fw == frame.width && fh == frame.height) return frame;
  RgbaFrame shrunk;
  shrunk.width = fw;
  shrunk.height = fh;
  shrunk.pixels.resize(std::size_t(fw) * fh * 4);
  // Channel 3 is named as alpha, with no premultiplied flag, so colours are weighted by alpha and
  // transparent pixels do not bleed into the edges. The linear setting averages the stored values
  // without sRGB conversion.
  if (!stbir_resize_uint8_generic(frame.pixels.data(), int(frame.width), int(frame.height), int(frame.width * 4),
                                  shrunk.pixels.data(), int(fw), int(fh), int(fw * 4), 4, 3, 0, STBIR_EDGE_CLAMP,
                                  STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr))
    return std::nullopt;
  return shrunk;
}

std::optional<RgbaFrame> load_picture_file(const std::filesystem::path& path, const PictureLimits& limits) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Refuse before reading: a picture file many times larger than any allowed picture is not one.
  std::error_code ec;
  const auto file_size = std::filesystem::file_size(path, ec);
  // The bound is the raw RGBA size of the largest allowed picture plus 64 MiB; with the default
  // limits that is 467,108,864 bytes.
  if (ec || file_size > limits.max_pixels * 4 + (64u << 20)) return std::nullopt;
  std::string bytes(file_size, '\0');
  // Fails on a short read, for instance when the file shrank after its size was taken.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return decode_picture(bytes, utf8_of(path.extension()), limits);
}

}  // namespace vesperine
