// The closing screen as the real shell draws it (Xvfb, OpenGL), at the
// window's first size and at its smallest: what it says of a recording cut
// short is read whole, inside the window.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <memory>

#include "app/app_support.h"
#include "support/xvfb.h"

namespace vesperine {
namespace {

// Closes the window once the App has drawn a few frames; while it closes, a
// recording's FFmpeg turns out to have been ended, and a picture of the
// closing screen is taken. The test clock stands still: the words stay.
class ClosingApp final : public GuiApp {
 public:
  ClosingApp(std::unique_ptr<App> app, std::shared_ptr<EncoderSession> recording, std::filesystem::path out)
      : app_(std::move(app)), recording_(std::move(recording)), out_(std::move(out)) {}
  void update(GuiContext& gui) override {
    app_->update(gui);
    gui.repaint_after_ms(0);
    if (!closing_) {
      if (++frames_ == 5) gui.close_window();
      return;
    }
    if (++closing_frames_ == 5) gui.request_window_picture();
    if (std::optional<WindowPicture> picture = gui.take_window_picture()) {
      for (std::size_t i = 3; i < picture->pixels.size(); i += 4) picture->pixels[i] = 255;
      why_ = write_window_picture(out_, *picture);
      taken_ = true;
    }
  }
  void on_exit() override {
    closing_ = true;
    app_->on_exit();
    // Ended while it finished the file, as the watcher leaves it.
    std::lock_guard lock(recording_->status->mutex);
    StreamStatus& s = recording_->status->value;
    s.killed = true;
    s.phase = StreamPhase::Ended;
    s.out_time = duration_of_seconds(512.4);
    s.stream_at_stop = duration_of_seconds(557.0);
  }
  bool exit_finished() override { return taken_; }
  const std::string& why() const { return why_; }

 private:
  std::unique_ptr<App> app_;
  std::shared_ptr<EncoderSession> recording_;
  std::filesystem::path out_;
  int frames_ = 0, closing_frames_ = 0;
  bool closing_ = false, taken_ = false;
  std::string why_;
};

TEST(ClosingPicture, ARecordingCutShortIsSaidWholeInsideTheWindow) {
  test::XvfbServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty());
  test::use_display(x.display());
  for (const auto& [w, h] : {std::pair{1600, 940}, std::pair{1180, 720}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    test::TempDir dir;
    const auto out = dir.path() / "closing.png";
    WindowOptions options;
    options.title = "closing";
    options.app_id = "vesperine";
    options.width = w;
    options.height = h;
    test::ScopedManualClock clock;
    ClosingApp* closing = nullptr;
    const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext& gui) -> std::unique_ptr<GuiApp> {
      auto app = std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path()));
      // A long name where churches keep their services.
      auto rec = test::standing_session(StreamPhase::Live, "", {},
                                        dir.path() / "Sunday services" / "Morning worship 2026-12-13 10-00.mp4");
      app->recording_session = rec;
      auto wrapper = std::make_unique<ClosingApp>(std::move(app), rec, out);
      closing = wrapper.get();
      return wrapper;
    });
    ASSERT_EQ(failure, "");
    ASSERT_NE(closing, nullptr);
    ASSERT_EQ(closing->why(), "");
    int pw = 0, ph = 0, n = 0;
    stbi_uc* px = stbi_load(out.string().c_str(), &pw, &ph, &n, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(pw, w);
    // The screen's fill is its top-left pixel; the words are whatever differs
    // from it. They stay clear of both sides, and take more than one line.
    const auto at = [&](int x, int y) { return px + (static_cast<std::size_t>(y) * pw + x) * 4; };
    const stbi_uc* fill = at(0, 0);
    int left = pw, right = -1, top = ph, bottom = -1;
    for (int y = 0; y < ph; ++y) {
      for (int x = 0; x < pw; ++x) {
        const stbi_uc* p = at(x, y);
        if (std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) < 60) continue;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    ASSERT_GE(right, 0) << "nothing drawn";
    EXPECT_GE(left, 24) << "the words run into the window's left side";
    EXPECT_LE(right, pw - 1 - 24) << "the words run past the window's right side";
    EXPECT_GT(bottom - top, 3 * 20) << "one line of words cannot hold them";
    std::printf("%dx%d: words from (%d, %d) to (%d, %d)\n", w, h, left, top, right, bottom);
    if (const char* keep = std::getenv("VESPERINE_KEEP_PICTURES")) {
      std::filesystem::copy_file(out, std::filesystem::path(keep) / ("closing-" + std::to_string(w) + ".png"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    stbi_image_free(px);
  }
}

}  // namespace
}  // namespace vesperine
