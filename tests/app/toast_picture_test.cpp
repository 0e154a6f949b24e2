// Toasts as the real shell draws them (Xvfb, OpenGL): cards in the bottom-right
// corner, oldest at the top, error cards in red.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>

#include "app/app_support.h"
#include "support/xvfb.h"

namespace vesperine {
namespace {

// Moves the test clock one 60 Hz frame per drawn frame (a tenth of a second
// while closing), whatever the machine's speed. The capture takes its picture
// after a fixed number of frames; on a loaded machine those took longer than a
// toast lives by the real clock, and the cards were gone from the picture.
class FramePacedApp final : public GuiApp {
 public:
  FramePacedApp(std::unique_ptr<App> app, ManualClock& clock) : app_(std::move(app)), clock_(clock) {}
  void update(GuiContext& gui) override {
    clock_.advance_seconds(closing_ ? 0.1 : 1.0 / 60.0);
    app_->update(gui);
  }
  void on_exit() override {
    closing_ = true;
    app_->on_exit();
  }
  bool exit_finished() override { return app_->exit_finished(); }

 private:
  std::unique_ptr<App> app_;
  ManualClock& clock_;
  bool closing_ = false;
};

TEST(ToastPicture, CardsStackUpwardFromTheBottomRightCorner) {
  test::XvfbServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty());
  test::use_display(x.display());
  test::TempDir dir;
  const auto out = dir.path() / "toasts.png";
  WindowOptions options;
  options.title = "toasts";
  options.app_id = "vesperine";
  test::ScopedManualClock clock;
  const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext& gui) -> std::unique_ptr<GuiApp> {
    LaunchArgs args = test::fresh_args();
    args.screenshot = out;
    auto app = std::make_unique<App>(gui, args, test::quiet_env(dir.path()));
    // The On-air graphics tab's SHOW pills share the plain card's fill; the Look tab has none.
    app->right_tab = RightTab::Look;
    // No slide tiles under the pointer: a hovered tile has the plain card's fill.
    set_slides(*app, "", {}, std::nullopt);
    push_toast(*app, "Going live on 1 destination", false);
    push_toast(*app, "A longer message that wraps inside its card because it is far wider than four hundred and "
                     "twenty points allow for one line of text",
               false);
    push_toast(*app, "The live stream stopped: Connection refused", true);
    return std::make_unique<FramePacedApp>(std::move(app), *clock);
  });
  ASSERT_EQ(failure, "");
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(out.string().c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 1600);
  // Bounding boxes of the two card fills.
  struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    void add(int x, int y) {
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  } error_box, plain_box;
  // Below the top bar and right of the library column (372 points), whose
  // buttons and fields share the plain card's fill.
  for (int y = 62; y < h; ++y) {
    for (int x = 372; x < w; ++x) {
      const stbi_uc* p = px + (static_cast<std::size_t>(y) * w + x) * 4;
      if (p[0] == 70 && p[1] == 28 && p[2] == 32) error_box.add(x, y);
      if (p[0] == 46 && p[1] == 51 && p[2] == 66) plain_box.add(x, y);
    }
  }
  ASSERT_GE(error_box.x1, 0);
  ASSERT_GE(plain_box.x1, 0);
  // The newest (error) card is the lowest, ending with its 6 points of spacing
  // 40 points above the bottom; the area ends 16 points from the right edge.
  EXPECT_NEAR(error_box.y1, 940 - 40 - 6, 2);
  EXPECT_LT(plain_box.y1, error_box.y0);
  EXPECT_NEAR(plain_box.x1, 1600 - 16, 2);
  // The wrapped card: text at most 420 points wide plus 12 on each side, two lines high.
  EXPECT_LE(plain_box.x1 - plain_box.x0 + 1, 444 + 2);
  EXPECT_GT(plain_box.y1 - plain_box.y0, 2 * 13 + 16 + 6);
  stbi_image_free(px);
}

}  // namespace
}  // namespace vesperine
