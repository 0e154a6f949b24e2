// The encoder's picture input as the real FFmpeg reads it (on the Windows lane,
// the FFmpeg build the lane ships, which is years older than Debian's).
#include "stream/picture_stream.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/process.h"
#include "platform/text_path.h"
#include "support/test_env.h"

namespace vesperine {
namespace {

constexpr std::uint32_t kW = 8, kH = 4;

std::string picture_of(unsigned char r, unsigned char g, unsigned char b) {
  std::string p;
  for (std::uint32_t i = 0; i < kW * kH; ++i) p += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), '\xFF'};
  return p;
}

TEST(PictureStream, FfmpegReadsEveryPictureWithItsTime) {
  test::TempDir dir;
  // Slot 1 follows slot 0; slots 2 to 5 were given up, so slot 6 comes next.
  const std::pair<std::uint64_t, std::string> pictures[] = {
      {0, picture_of(255, 0, 0)}, {1, picture_of(0, 255, 0)}, {6, picture_of(0, 0, 255)}};
  const std::vector<unsigned char> header = picture_stream_header(kW, kH);
  std::string stream(header.begin(), header.end());
  std::string all_pixels;
  for (const auto& [slot, pixels] : pictures) {
    const std::vector<unsigned char> block = picture_block_header(slot, pixels.size());
    stream.append(block.begin(), block.end());
    stream += pixels;
    all_pixels += pixels;
  }
  const auto file = dir.path() / "pictures.mkv";
  test::write_file(file, stream);
  const std::string ffmpeg = utf8_of(test::ffmpeg_program());
  // As the encoder reads it: nothing probed beyond the header.
  const std::vector<std::string> input = {ffmpeg, "-hide_banner", "-v", "error", "-probesize", "32",
                                          "-analyzeduration", "0", "-f", "matroska", "-i", utf8_of(file)};

  // Each picture's time, as FFmpeg's per-packet listing gives it (milliseconds).
  std::vector<std::string> times = input;
  times.insert(times.end(), {"-c", "copy", "-f", "framecrc", "-"});
  const RunResult listed = run_with_timeout(times, true, true, 60000);
  ASSERT_TRUE(listed.success()) << listed.error << listed.err;
  std::vector<std::int64_t> pts;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::int64_t stream_index = 0, dts = 0, at = 0;
    char comma = 0;
    std::istringstream fields(line);
    fields >> stream_index >> comma >> dts >> comma >> at;
    pts.push_back(at);
  }
  EXPECT_EQ(pts, (std::vector<std::int64_t>{0, 33, 200})) << listed.out;

  // And the pictures themselves, byte for byte.
  std::vector<std::string> decode = input;
  decode.insert(decode.end(), {"-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  const RunResult decoded = run_with_timeout(decode, true, true, 60000);
  ASSERT_TRUE(decoded.success()) << decoded.error << decoded.err;
  EXPECT_TRUE(decoded.out == all_pixels) << decoded.out.size() << " bytes";
}

}  // namespace
}  // namespace vesperine
