/*
 * Tests the decoding of picture files to RGBA pixels and the cache that loads them on background
 * threads. The decoding tests make their own inputs, down to a bare PNG header for sizes too large
 * to create. In the cache tests, cached_image both asks and answers: the first call for a path
 * adds an entry in the Loading state, wait_until_idle lets the loaders finish, and a later call
 * reads Ready or Failed. The eviction tests move a manual clock and use paths with no file, as
 * failed entries count too.
 */
#include "media/picture_cache.h"

#include <webp/encode.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/picture_file.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Red follows x and green follows y, so swapped axes or shifted rows change the pixels. Both wrap
// at 256.
std::vector<unsigned char> gradient(int w, int h) {
  std::vector<unsigned char> px(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y);
      p[2] = 128;
      // Opaque, because WebP's lossless encoder may alter the colour of fully transparent pixels,
      // and the test compares pixels exactly.
      p[3] = 255;
    }
  return px;
}

void write_png(const fs::path& p, int w, int h) {
  const auto px = gradient(w, h);
  // A failed ASSERT leaves just this helper; the calling test goes on.
  ASSERT_TRUE(test::write_picture_file(p, w, h, px.data()));
}

// Made by FFmpeg: large pictures encode far faster there.
void ffmpeg_picture(const fs::path& p, int w, int h) {
  const auto r = run_with_timeout({test::ffmpeg_program().string(), "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=s=" + std::to_string(w) + "x" + std::to_string(h), "-frames:v", "1",
                                   p.string()},
                                  false, true, 120000);
  ASSERT_TRUE(r.success()) << r.err;
}

// A PNG whose header claims w x h, with no picture data behind it.
std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  std::string ihdr = "IHDR";
  // PNG stores numbers with the highest byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
  for (std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xff);
  // The length is given because the literal holds zero bytes, which would otherwise end it early.
  // With the two 4-byte sizes these 5 bytes make the 13 of the chunk length below.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  // The checksum covers the chunk's type and data but not its length, so the length is put in
  // front afterwards.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size()));
  std::string png = "\x89PNG\r\n\x1a\n";
  png += std::string("\x00\x00\x00\x0d", 4) + ihdr;
  for (int s = 24; s >= 0; s -= 8) png += static_cast<char>((crc >> s) & 0xff);
  return png;
}

TEST(PictureDecode, EveryFormatByExtension) {
  test::TempDir dir;
  write_png(dir.path() / "a.png", 64, 48);
  const auto px = gradient(64, 48);
  ASSERT_TRUE(test::write_picture_file(dir.path() / "a.bmp", 64, 48, px.data()));
  ASSERT_TRUE(test::write_picture_file(dir.path() / "a.JPG", 64, 48, px.data()));
  ffmpeg_picture(dir.path() / "a.gif", 64, 48);
  std::uint8_t* webp = nullptr;
  // 64 * 4 is the length of a row in bytes. The encoder allocates the output, which must be
  // released with WebPFree once it is written to the file.
  const auto webp_size = WebPEncodeLosslessRGBA(px.data(), 64, 48, 64 * 4, &webp);
  ASSERT_GT(webp_size, 0u);
  test::write_file(dir.path() / "a.webp", std::string(reinterpret_cast<char*>(webp), webp_size));
  WebPFree(webp);

  for (const char* name : {"a.png", "a.bmp", "a.JPG", "a.gif", "a.webp"}) {
    const auto pic = load_picture_file(dir.path() / name);
    ASSERT_TRUE(pic) << name;
    EXPECT_EQ(pic->width, 64u) << name;
    EXPECT_EQ(pic->height, 48u) << name;
    EXPECT_EQ(pic->pixels.size(), 64u * 48 * 4) << name;
  }
  // Lossless formats keep the pixels exactly.
  const auto webp_pic = load_picture_file(dir.path() / "a.webp");
  EXPECT_EQ(webp_pic->pixels, px);

  // The extension decides: PNG bytes under a name no decoder claims are refused.
  fs::copy_file(dir.path() / "a.png", dir.path() / "a.tiff");
  EXPECT_FALSE(load_picture_file(dir.path() / "a.tiff"));
  test::write_file(dir.path() / "broken.png", "\x89PNG\r\n\x1a\n garbage");
  EXPECT_FALSE(load_picture_file(dir.path() / "broken.png"));
}

TEST(PictureDecode, SizeCapIsCheckedBeforeDecoding) {
  // Headers claiming 400 and 144 megapixels are refused at once.
  EXPECT_FALSE(decode_picture(png_header_only(20000, 20000), ".png"));
  EXPECT_FALSE(decode_picture(png_header_only(12000, 12000), ".png"));
  // Real pictures around a small cap: the refusal depends on the size alone.
  test::TempDir dir;
  write_png(dir.path() / "small.png", 30, 30);
  write_png(dir.path() / "big.png", 40, 40);
  write_png(dir.path() / "wide.png", 17, 1);
  PictureLimits limits;
  limits.max_pixels = 1000;
  // Area and side are separate limits: 30 x 30 is 900 pixels and passes the first but not the
  // second.
  limits.max_side = 16;
  EXPECT_FALSE(load_picture_file(dir.path() / "small.png", limits));  // side 30 > 16
  limits.max_side = 100;
  EXPECT_TRUE(load_picture_file(dir.path() / "small.png", limits));
  EXPECT_FALSE(load_picture_file(dir.path() / "big.png", limits));  // 1600 pixels > 1000
  limits.max_side = 16;
  // Just 17 pixels, but the side is one over 16.
  EXPECT_FALSE(load_picture_file(dir.path() / "wide.png", limits));
}

TEST(PictureDecode, FittedSizes) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  // The smaller of the two ratios is used: 2560/4000 is 0.64 and 1600/3000 is 0.533, so the width
  // becomes 2133.3, cut to 2133. Smaller pictures are not enlarged.
  EXPECT_EQ(fitted_size(4000, 3000, 2560, 1600), (Size{2133, 1600}));
  EXPECT_EQ(fitted_size(1000, 2000, 2560, 1600), (Size{800, 1600}));
  EXPECT_EQ(fitted_size(2560, 1600, 2560, 1600), (Size{2560, 1600}));
  EXPECT_EQ(fitted_size(640, 480, 2560, 1600), (Size{640, 480}));
  EXPECT_EQ(fitted_size(5120, 1600, 2560, 1600), (Size{2560, 800}));
  // The ratio 0.156 would bring the height to zero, so it is held at 1.
  EXPECT_EQ(fitted_size(16384, 1, 2560, 1600), (Size{2560, 1}));
}

CachedImage wait_loaded(PictureCache& cache, const std::string& path) {
  // EXPECT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(cache.wait_until_idle(120s));
  return cache.cached_image(path);
}

TEST(PictureCacheTest, LoadsOnceShrinksAndFails) {
  test::TempDir dir;
  const auto big = (dir.path() / "big.png").string();
  // Larger than 2560 x 1600, so it must shrink, and slow enough to decode that the second request
  // still finds it loading.
  ffmpeg_picture(big, 4000, 3000);
  PictureCache cache;
  EXPECT_EQ(cache.cached_image(big).state, CachedImageState::Loading);
  EXPECT_EQ(cache.cached_image(big).state, CachedImageState::Loading);  // no second loader, no second entry
  EXPECT_EQ(cache.entry_count(), 1u);
  const auto ready = wait_loaded(cache, big);
  ASSERT_EQ(ready.state, CachedImageState::Ready);
  EXPECT_EQ(ready.picture->width, 2133u);
  EXPECT_EQ(ready.picture->height, 1600u);
  EXPECT_EQ(ready.picture->pixels.size(), 2133u * 1600 * 4);
  EXPECT_EQ(cache.cached_image(big).picture, ready.picture);  // decoded once

  const auto missing = (dir.path() / "missing.png").string();
  EXPECT_EQ(cache.cached_image(missing).state, CachedImageState::Loading);
  EXPECT_EQ(wait_loaded(cache, missing).state, CachedImageState::Failed);
  // Creating the file later does not revive a failed entry.
  write_png(missing, 8, 8);
  EXPECT_EQ(cache.cached_image(missing).state, CachedImageState::Failed);
}

TEST(PictureCacheTest, EvictsOldLoadedEntriesSixteenAtATime) {
  test::ScopedManualClock clock;
  test::TempDir dir;
  PictureCache cache;
  auto path = [&](const std::string& name) { return (dir.path() / (name + ".png")).string(); };

  for (int i = 0; i < 20; ++i) {
    clock->set_seconds(i * 0.01);
    cache.cached_image(path("old" + std::to_string(i)));
  }
  ASSERT_TRUE(cache.wait_until_idle(120s));
  clock->set_seconds(1.0);
  for (int i = 0; i < 20; ++i) cache.cached_image(path("new" + std::to_string(i)));
  ASSERT_TRUE(cache.wait_until_idle(120s));
  EXPECT_EQ(cache.entry_count(), 40u);  // all used within 5 s when the limit was passed

  // The old entries were last used at 0 to 0.19 s and are now more than 5 s old; the new ones are
  // 4.5 s old and protected. Adding "extra" makes 41, and one round removes 16, which leaves 25.
  clock->set_seconds(5.5);
  cache.cached_image(path("extra"));
  EXPECT_EQ(cache.entry_count(), 25u);
  // The four youngest of the old ones stay; the oldest went.
  clock->set_seconds(5.6);
  EXPECT_EQ(cache.cached_image(path("old19")).state, CachedImageState::Failed);
  // old19 kept its entry and so its Failed state. old0 was removed, so asking again starts a new
  // load.
  EXPECT_EQ(cache.cached_image(path("old0")).state, CachedImageState::Loading);
}

TEST(PictureCacheTest, ThirtyThreeRecentEntriesEvictNothing) {
  test::ScopedManualClock clock;
  test::TempDir dir;
  PictureCache cache;
  for (int i = 0; i < 32; ++i) cache.cached_image((dir.path() / std::to_string(i)).string() + ".png");
  ASSERT_TRUE(cache.wait_until_idle(120s));
  // Just short of the 5 s age, so a high count alone removes nothing.
  clock->set_seconds(4.9);
  cache.cached_image((dir.path() / "33.png").string());
  EXPECT_EQ(cache.entry_count(), 33u);
}

TEST(PictureCacheTest, LoadersAreASmallPool) {
  test::TempDir dir;
  for (int i = 0; i < 8; ++i) write_png(dir.path() / (std::to_string(i) + ".png"), 200, 200);
  PictureCache cache(2);
  // Forty different paths must not bring forth more threads than the two asked for.
  for (int round = 0; round < 5; ++round)
    for (int i = 0; i < 8; ++i) cache.cached_image((dir.path() / (std::to_string(i) + "-" + std::to_string(round))).string());
#ifndef _WIN32  // thread names are read back from /proc
  auto loader_threads = [] {
    int n = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      // Linux cuts thread names to 15 characters; this one has 14 and compares whole.
      n += name == "picture-loader";
    }
    return n;
  };
  EXPECT_EQ(loader_threads(), 2);
#endif
  ASSERT_TRUE(cache.wait_until_idle(120s));
}

}  // namespace
}  // namespace vesperine
