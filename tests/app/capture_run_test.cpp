// The real program under Xvfb: the capture run, a capture path that cannot be
// written, and no display at all.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>

#include "support/test_env.h"

namespace vesperine {
namespace {

struct RunResult {
  int status;
  std::string err;
};

RunResult run_shell(const std::string& command, const test::TempDir& dir) {
  const std::string err_path = (dir.path() / "stderr.txt").string();
  // HOME and XDG_CONFIG_HOME point into the temp folder so no real settings are touched.
  const std::string full = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string() +
                           "' XDG_CONFIG_HOME='" + dir.path().string() + "/config' " + command + " 2>'" + err_path + "'";
  const int raw = std::system(full.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::read_file(err_path)};
}

const std::string kXvfb = "timeout 120 xvfb-run -a -s '-screen 0 1920x1080x24' ";

TEST(CaptureRun, WritesAnOpaquePictureOfTheMainWindowAndExits) {
  test::TempDir dir;
  const auto out = dir.path() / "shots" / "out.png";
  const RunResult r = run_shell(kXvfb + VESPERINE_PROGRAM + " --fresh --screenshot '" + out.string() + "'", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(out.string().c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 940);
  bool opaque = true;
  for (int i = 0; i < w * h; ++i) opaque = opaque && px[i * 4 + 3] == 255;
  EXPECT_TRUE(opaque);
  // Panels: the top bar and status bar in the bar colour, the side columns in the panel colour.
  auto rgb_at = [&](int x, int y) {
    const stbi_uc* p = px + (static_cast<std::size_t>(y) * w + x) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(rgb_at(800, 2), (std::array<int, 3>{17, 19, 25}));
  EXPECT_EQ(rgb_at(800, 935), (std::array<int, 3>{17, 19, 25}));
  EXPECT_EQ(rgb_at(100, 400), (std::array<int, 3>{24, 27, 35}));
  EXPECT_EQ(rgb_at(1500, 880), (std::array<int, 3>{24, 27, 35}));  // the right column below its cards
  auto count = [&](int x0, int y0, int x1, int y1, std::array<int, 3> rgb) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += rgb_at(x, y) == rgb;
    }
    return n;
  };
  // GO LIVE: a deep red button of at least 128 x 38 at the right end of the top bar.
  EXPECT_GT(count(900, 0, 1600, 62, {196, 46, 52}), 2500);
  // The status bar starts with the FFmpeg dot: green when found, amber when not.
  EXPECT_GT(count(0, 912, 40, 940, {61, 214, 140}) + count(0, 912, 40, 940, {224, 178, 82}), 20);
  // The key hint stands at the right end of the status bar: text drawn over the bar's fill there.
  const int hint_area = 200 * 28;
  EXPECT_GT(hint_area - count(1400, 912, 1600, 940, {17, 19, 25}), 100);
  stbi_image_free(px);
  // The capture run never writes the saved file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config" / "Vesperine" / "vesperine.json"));
}

TEST(CaptureRun, UnwritablePathFailsWithAPlainError) {
  test::TempDir dir;
  test::write_file(dir.path() / "file", "x");  // a file where a folder is needed
  const RunResult r = run_shell(kXvfb + VESPERINE_PROGRAM + " --fresh --screenshot '" +
                                    (dir.path() / "file" / "out.png").string() + "'", dir);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Error: "), std::string::npos) << r.err;
}

TEST(CaptureRun, NoDisplayMeansOneErrorLineAndStatusOne) {
  test::TempDir dir;
  const RunResult r = run_shell("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(VESPERINE_PROGRAM) +
                                    " --fresh --screenshot out.png", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace vesperine
