// The Cameras & screens view in the real shell under Xvfb: a stand-in FFmpeg
// that lists one camera (and plays SMPTE bars for it through the real FFmpeg),
// the search, placement and framing seen in the published picture, a window of
// the test captured with x11grab, and a camera unplugged mid-service.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <signal.h>

#include <fstream>
#include <map>

#include "app/app_support.h"
#include "engine/operations.h"
#include "support/shell_driver.h"
#include "support/xvfb.h"
#include "ui_sources/sources_support.h"
#include "ui_library/media_page.h"
#include "ui_sources/sources_view.h"

namespace vesperine {
namespace {

using test::ShellDriver;

// Draws the view in a window of its own while the centre strip does not; it
// draws before the App so the driver's steps see its widgets in the same frame.
class SourcesShell final : public GuiApp {
 public:
  SourcesShell(std::unique_ptr<App> app, std::vector<ShellDriver::Step> steps, ShellDriver::Results& results)
      : app_(app.get()), driver_(std::move(app), std::move(steps), results, 90.0) {}
  void update(GuiContext& gui) override {
    const bool strip_draws = mine_ != 0 && app_->ui.sources.drawn_frame != mine_;
    if (app_->sources_view_open && !strip_draws) {
      ImGui::SetNextWindowPos(ImVec2(384, 62));
      ImGui::SetNextWindowSize(ImVec2(850, 846));
      ImGui::Begin("sources test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      sources_view(*app_, gui);
      ImGui::End();
      mine_ = app_->ui.sources.drawn_frame;
    }
    driver_.update(gui);
  }
  void on_exit() override { driver_.on_exit(); }
  bool exit_finished() override { return driver_.exit_finished(); }

 private:
  App* app_;
  ShellDriver driver_;
  std::uint64_t mine_ = 0;
};

const std::uint8_t* pixel_at(const StreamPicture& p, std::uint32_t w, std::uint32_t h, float fx, float fy) {
  const auto x = static_cast<std::uint32_t>(fx * static_cast<float>(w));
  const auto y = static_cast<std::uint32_t>(fy * static_cast<float>(h));
  return p->data() + (std::size_t{y} * w + x) * 4;
}

// The published in-church picture at a point, once there is one.
std::optional<std::array<int, 3>> screen_pixel(const App& app, float fx, float fy) {
  std::lock_guard lock(app.engine->frames_mutex);
  const Frames& f = app.engine->frames;
  if (!f.screen_frame || f.width == 0 || f.screen_frame->size() != std::size_t{f.width} * f.height * 4) return {};
  const std::uint8_t* px = pixel_at(f.screen_frame, f.width, f.height, fx, fy);
  return std::array<int, 3>{px[0], px[1], px[2]};
}

bool drawn(const std::string& label) { return ShellDriver::probe().find(label) != nullptr; }

// Widgets of the window holding `label` that reach past its right edge (under
// its scroll bar or out of the window), as "label (right edge)".
std::vector<std::string> cut_at_right(const std::string& label) {
  const ProbedItem* of = ShellDriver::probe().find(label);
  ImGuiWindow* w = of ? ImGui::FindWindowByName(of->window.c_str()) : nullptr;
  if (!w) return {label + " (no window)"};
  std::vector<std::string> cut;
  for (const ProbedItem& i : ShellDriver::probe().items) {
    if (i.window == of->window && i.visible && i.max.x > w->InnerRect.Max.x + 0.5f) {
      cut.push_back(i.label + " (" + std::to_string(i.max.x) + " > " + std::to_string(w->InnerRect.Max.x) + ")");
    }
  }
  return cut;
}

// Scrolls the window holding the labelled widget (drawn, maybe out of view) so
// the widget comes near its top, then waits until it is in view; what is then
// cut at the right goes into `cut`.
std::vector<ShellDriver::Step> scroll_to(const std::string& label, bool picture, std::vector<std::string>& cut) {
  const auto item = [label]() -> const ProbedItem* {
    for (const ProbedItem& i : ShellDriver::probe().items) {
      if (i.label == label) return &i;
    }
    return nullptr;
  };
  return {
      ShellDriver::Step{"scroll to " + label,
                        [item](App&) { return item() && ImGui::FindWindowByName(item()->window.c_str()); },
                        [item](App&, GuiContext&) {
                          ImGuiWindow* w = ImGui::FindWindowByName(item()->window.c_str());
                          ImGui::SetScrollY(w, w->Scroll.y + item()->min.y - w->Pos.y - 8.0f);
                        }},
      ShellDriver::Step{label + " in view", [label](App&) { return drawn(label); },
                        [label, &cut](App&, GuiContext&) {
                          for (std::string c : cut_at_right(label)) cut.push_back(std::move(c));
                        },
                        picture},
  };
}

TEST(SourcesShell, CameraSearchPlacementFramingWindowCaptureAndUnplug) {
  const std::optional<FfmpegInfo> real = find_ffmpeg("");
  if (!real) GTEST_SKIP() << "no ffmpeg";
  test::XvfbServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty());
  test::use_display(x.display());
  test::TempDir dir;
  const std::string stand_in = test::write_ffmpeg_stand_in(dir.path(), real->path.string(), {"Church Cam"});
  // The test's own window, a flat teal, to be captured with x11grab.
  test::TestWindow window(x.display(), "Vesperine test window", 1500, 700, 320, 200, 0x20a0a0, x.pid());
  ASSERT_TRUE(window.ok());

  const std::string cam = "Church Cam|Church Cam";
  const std::string win = "window:Vesperine test window|Vesperine test window";
  bool looking_seen = false;
  std::array<int, 3> last_pixel{};
  std::uint64_t frames_at_unplug = 0;
  // The strip draws the view too, under the test's window: clicks go to the test's.
  const auto click_in_view = [](std::string label) { return test::click_in_step("sources test", std::move(label)); };
  auto step = [](std::string name, std::function<bool(App&)> ready, std::function<void(App&, GuiContext&)> act = {},
                 bool picture = false) { return ShellDriver::Step{std::move(name), std::move(ready), std::move(act), picture}; };
  std::vector<ShellDriver::Step> steps = {
      step("a search starts at once", [&](App& a) {
        looking_seen |= drawn("Looking for cameras…");
        return a.cameras_listed;
      }),
      step("one camera tile", [](App&) { return drawn("tile:Church Cam"); }, {}, true),
      click_in_view("Find cameras & screens"),
      step("found toast", [](App& a) { return test::count_toasts(a, "Found 1 camera", false) == 1; }),
      click_in_view("tile:Church Cam"),
      click_in_view("Corner picture"),
      step("bars in the corner", [](App& a) {
        const auto px = screen_pixel(a, 0.93f, 0.12f);
        return px && std::max({(*px)[0], (*px)[1], (*px)[2]}) > 110;
      }, {}, true),
      click_in_view("Show full picture"),
      step("grey bar at the left edge", [&](App& a) {
        const auto px = screen_pixel(a, 0.05f, 0.3f);
        if (px) last_pixel = *px;
        return px && std::min({(*px)[0], (*px)[1], (*px)[2]}) > 100;  // the output's look dims it a little
      }),
      click_in_view("Pulpit"),
      step("zoomed: the yellow bar at the left edge", [](App& a) {
        const auto px = screen_pixel(a, 0.05f, 0.3f);
        return px && (*px)[2] < 60 && (*px)[0] > 100;
      }, {}, true),
      click_in_view("Choose screen or window…"),
      step("picker lists the screen and the window",
           [](App&) { return drawn("All displays") && drawn("Vesperine test window"); }, {}, true),
      test::click_step("Vesperine test window"),
      step("the window's tile shows its content", [&](App& a) {
        auto it = a.preview_textures.find("big:c:" + win);
        if (it == a.preview_textures.end() || !it->second.frame) return false;
        const RgbaFrame& f = *it->second.frame;
        const std::uint8_t* px = f.pixels.data() + (std::size_t{f.height / 2} * f.width + f.width / 2) * 4;
        return std::abs(px[0] - 0x20) < 12 && std::abs(px[1] - 0xa0) < 12 && std::abs(px[2] - 0xa0) < 12;
      }, {}, true),
      click_in_view("tile:Church Cam"),
      step("the camera is unplugged mid-service",
           [&](App& a) {
             return a.selected_source && *a.selected_source == Background::camera(cam) &&
                    a.players().player_pid("c:" + cam).has_value();
           },
           [&](App& a, GuiContext&) {
             std::ofstream(dir.path() / "unplugged") << "1";
             frames_at_unplug = engine_frames(*a.engine).counter;
             ::kill(*a.players().player_pid("c:" + cam), SIGKILL);
           }),
      step("its help shows and the outputs go on",
           [&](App& a) {
             return drawn("The camera picture isn't coming through") &&
                    engine_frames(*a.engine).counter > frames_at_unplug + 30;
           },
           {}, true),
  };

  ShellDriver::Results results;
  WindowOptions options;
  options.title = "Vesperine: church live & projection";
  options.app_id = "vesperine";
  App* app_seen = nullptr;
  const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext& gui) {
    AppEnv env = test::quiet_env(dir.path());
    env.find_ffmpeg = [stand_in](std::string_view) { return find_ffmpeg(stand_in); };
    env.list_cameras = [](const std::filesystem::path& ffmpeg) { return list_dshow_capture_devices(ffmpeg); };
    LaunchArgs args = test::fresh_args();
    args.sources = true;
    auto app = std::make_unique<App>(gui, args, env);
    app_seen = app.get();
    return std::make_unique<SourcesShell>(std::move(app), steps, results);
  });
  ASSERT_EQ(failure, "");
  EXPECT_EQ(results.failed_step, "") << results.failure_detail << last_pixel[0] << "," << last_pixel[1] << ","
                                      << last_pixel[2];
  EXPECT_TRUE(looking_seen);
  test::keep_pictures("sources_view", results.pictures);
  (void)app_seen;
}

// The view at the smallest window the program allows, drawn by the centre strip
// itself: the list, then a selected camera whose picture does not come through
// (the stand-in FFmpeg does not exist) with its preview, help box and framing;
// every control stays inside the strip.
TEST(SourcesShell, SmallestWindowKeepsEveryControlInView) {
  test::XvfbServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty());
  test::use_display(x.display());
  test::TempDir dir;
  auto cameras = std::make_shared<test::CameraStandIn>();
  cameras->cameras = {{"/dev/video0|Church Cam", "Church Cam", 0},
                      {"/dev/video1|Side Cam with a long name", "Side Cam with a long name", 0}};
  auto step = [](std::string name, std::function<bool(App&)> ready) {
    return ShellDriver::Step{std::move(name), std::move(ready), {}, false};
  };
  std::vector<ShellDriver::Step> steps = {
      step("two cameras listed", [](App& a) { return a.cameras_listed && a.strip_sources.size() == 3; }),
  };
  const auto then = [&](std::vector<ShellDriver::Step> more) { steps.insert(steps.end(), more.begin(), more.end()); };
  std::vector<std::string> cut;
  then(scroll_to("tile:Church Cam", true, cut));
  then({test::click_in_step("central", "tile:Church Cam"),
        step("selected", [](App& a) { return a.selected_source == Background::camera("/dev/video0|Church Cam"); })});
  then(scroll_to("title:Church Cam", true, cut));
  then(scroll_to("Show full picture", true, cut));
  then(scroll_to("The camera picture isn't coming through", true, cut));
  then(scroll_to("Wide", true, cut));
  then(scroll_to("Choose screen or window…", true, cut));
  then(scroll_to("Add pictures and videos in the Media tab on the left.", true, cut));
  ShellDriver::Results results;
  WindowOptions options;
  options.title = "Vesperine: church live & projection";
  options.app_id = "vesperine";
  options.width = 1180;
  options.height = 720;
  const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext& gui) {
    LaunchArgs args = test::fresh_args();
    args.sources = true;
    auto app = std::make_unique<App>(gui, args, test::sources_env(dir.path(), cameras));
    return std::make_unique<ShellDriver>(std::move(app), steps, results, 90.0);
  });
  ASSERT_EQ(failure, "");
  EXPECT_EQ(results.failed_step, "") << results.failure_detail;
  test::keep_pictures("sources_1180", results.pictures);
  EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
  for (const WindowPicture& p : results.pictures) EXPECT_EQ(p.width, 1180u);
}

// The tiles on the screen, with nobody at the window: a video shown as a slide
// on both outputs, and the whole desktop selected for the big preview and put
// in the corner under that full-screen video. Each tile follows its source (its
// pixels keep changing), the video's is marked on air and the desktop's is not,
// in the list or the big preview; neither is left saying "Starting…" over a
// source that runs.
TEST(SourcesShell, TilesFollowTheirSourcesOnAirOrSelectedWithNoInput) {
  const std::optional<FfmpegInfo> real = find_ffmpeg("");
  if (!real) GTEST_SKIP() << "no ffmpeg";
  test::WatchedDisplay display;
  ASSERT_TRUE(display.client) << "no X server or no client of it";
  test::XClient& screen = *display.client;
  test::TempDir dir;
  const std::filesystem::path clip = dir.path() / "clip.mp4";
  ASSERT_TRUE(run_with_timeout({real->path.string(), "-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc2=s=320x180:r=30:d=120", "-f", "lavfi", "-i", "sine=d=120", "-c:v", "libx264",
                                "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", clip.string()},
                               false, false, 120000)
                  .success());
  auto lister = std::make_shared<test::CameraStandIn>();  // no cameras: the whole desktop alone

  Window w = 0;
  // A tile's pixels inside its outline, as the X server holds them.
  const auto tile_pixels = [&](const std::string& label) {
    const ProbedItem* tile = ShellDriver::probe().find(label);
    if (tile == nullptr || w == 0) return test::XClient::Pixels{};
    const int x0 = static_cast<int>(tile->min.x) + 3, y0 = static_cast<int>(tile->min.y) + 3;
    return screen.grab(w, x0, y0, static_cast<int>(tile->max.x) - 3 - x0, static_cast<int>(tile->max.y) - 3 - y0);
  };
  // Whether the tile shows other pixels than when first looked at.
  std::map<std::string, test::XClient::Pixels> first_seen;
  const auto moved = [&](const std::string& label) {
    const test::XClient::Pixels now = tile_pixels(label);
    if (now.rgb.empty()) return false;
    test::XClient::Pixels& first = first_seen[label];
    if (first.rgb.empty() || first.rgb.size() != now.rgb.size()) {
      first = now;
      return false;
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < now.rgb.size(); ++i) differing += now.rgb[i] != first.rgb[i];
    return differing > 10;
  };
  const auto on_air_badge = [&](const std::string& label) {
    const ProbedItem* tile = ShellDriver::probe().find(label);
    if (tile == nullptr || w == 0) return false;
    const int x0 = static_cast<int>(tile->min.x) + 6, y0 = static_cast<int>(tile->min.y) + 6;
    return screen.grab(w, x0, y0, 74, 18).share_near(0xe5484d) > 0.5;  // the badge's red, its text white
  };
  const std::string desk_big = "big:c:" + std::string(kWholeDesktopId);
  auto step = [](std::string name, std::function<bool(App&)> ready, std::function<void(App&, GuiContext&)> act = {},
                 bool picture = false) { return ShellDriver::Step{std::move(name), std::move(ready), std::move(act), picture}; };
  const std::vector<ShellDriver::Step> steps = {
      step("the desktop and the clip listed",
           [&](App& a) {
             return a.cameras_listed && drawn("tile:Whole desktop") && drawn("tile:clip.mp4") &&
                    (w = screen.find(test::main_window_options().title)) != 0;
           },
           [&](App& a, GuiContext&) {
             show_media_file(a, MediaFile{clip.string(), MediaKind::Video});
             show_pip(*a.engine, kPlaceBoth, Background::camera(kWholeDesktopId), PipLayout::Corner);
             a.selected_source = Background::camera(kWholeDesktopId);
           }),
      step("the desktop in the big preview", [&](App& a) { return a.preview_textures.count(desk_big) > 0; }),
      step("the clip's tile is marked on air, the desktop's hidden under it is not",
           [&](App&) {
             return on_air_badge("tile:clip.mp4") && !on_air_badge("tile:Whole desktop") &&
                    !on_air_badge("preview:Whole desktop");
           }),
      step("the clip's tile moves", [&](App&) { return moved("tile:clip.mp4"); }),
      step("the selected desktop's tile moves", [&](App&) { return moved("tile:Whole desktop"); }, {}, true),
  };
  ShellDriver::Results results;
  WindowOptions options = test::main_window_options();
  options.height = 1060;  // the whole list in view
  const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext& gui) {
    AppEnv env = test::sources_env(dir.path(), lister, false);
    env.find_ffmpeg = [real](std::string_view) { return real; };
    LaunchArgs args = test::fresh_args();
    args.sources = true;
    auto app = std::make_unique<App>(gui, args, env);
    app->library.media.push_back(MediaFile{clip.string(), MediaKind::Video});
    return std::make_unique<ShellDriver>(std::move(app), steps, results, 90.0);
  });
  ASSERT_EQ(failure, "");
  EXPECT_EQ(results.failed_step, "") << results.failure_detail;
  test::keep_pictures("tiles_follow", results.pictures);
}

TEST(SourcesShell, SourcesOptionOpensOnTheView) {
  EXPECT_TRUE(parse_launch_args({"vesperine", "--sources"}).sources);
  EXPECT_FALSE(parse_launch_args({"vesperine"}).sources);
}

}  // namespace
}  // namespace vesperine
