// The right column in the real shell (Xvfb, OpenGL): SHOW and HIDE reach the
// published stream picture, a typed caption goes out on Enter while the field
// keeps the keyboard (and no slide key acts), and pictures of the three tabs
// with their sections open and closed.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>

#include "app/app_support.h"
#include "app/widgets/sections.h"
#include "engine/operations.h"
#include "support/shell_driver.h"
#include "support/xvfb.h"

namespace vesperine {
namespace {

using test::ShellDriver;

// Pixels of a published picture within a few steps of a colour.
int near_colour(const StreamPicture& picture, Color c) {
  // With no picture published yet the count is 0, so a waiting condition can call this at any
  // time.
  if (!picture) return 0;
  int n = 0;
  const std::vector<std::uint8_t>& px = *picture;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    // The comparison adds 0 or 1: a channel of 200 accepts 194 to 206, and all three channels must
    // agree.
    n += std::abs(px[i] - c.r) <= 6 && std::abs(px[i + 1] - c.g) <= 6 && std::abs(px[i + 2] - c.b) <= 6;
  }
  return n;
}

// Pixels that differ between two published pictures of the same size.
int changed_pixels(const StreamPicture& a, const StreamPicture& b) {
  // -1 means the pictures cannot be compared; callers ask for more than 500, so it never passes as
  // a change.
  if (!a || !b || a->size() != b->size()) return -1;
  int n = 0;
  for (std::size_t i = 0; i + 3 < a->size(); i += 4) n += (*a)[i] != (*b)[i] || (*a)[i + 1] != (*b)[i + 1];
  return n;
}

// Runs a script of steps inside the shell: a step has a condition to wait for, an optional action
// and an optional request for a picture. The actions store what they see in locals, which are
// checked once the shell has returned.
TEST(RightColumnShell, GraphicsReachThePicturesAndTheTabsLookRight) {
  test::XvfbServer x(1600, 940);
  ASSERT_FALSE(x.display().empty());
  test::use_display(x.display());
  test::TempDir dir;

  const Color accent = LowerThird{}.accent;
  // -1 marks a value that was never captured, as a real count cannot be negative.
  int accent_before = -1, accent_shown = -1, writes_after_show = -1;
  Frames before_caption;
  bool field_kept_keyboard = false;
  std::string debug;
  std::optional<std::size_t> slide_before_typing;
  // Asks the engine afresh on each call, so a repeated condition sees new pictures.
  auto frames_of = [](App& a) { return engine_frames(*a.engine); };
  // The accent baseline is counted right after this, so a stream picture must have been published
  // first.
  auto settled = [](App& a) { return engine_frames(*a.engine).counter > 0 && a.frame_count >= 5; };

  // The click alone does not prove that the section opened, so a step that checks section_open
  // follows each use.
  auto open = [](const char* title) { return test::click_step(title); };
  std::vector<ShellDriver::Step> steps = {
      {"first frames", settled, [&](App& a, GuiContext&) { accent_before = near_colour(frames_of(a).stream_frame, accent); },
       true},
      test::click_step("SHOW"),
      {"lower third on the stream",
       [&](App& a) {
         // Both the state and the picture must change. The accent may already occur elsewhere, so
         // the count is relative: with 40 pixels before, at least 541 are needed.
         return engine_snapshot(*a.engine).lower_third.show.visible &&
                near_colour(frames_of(a).stream_frame, accent) > accent_before + 500;
       },
       [&](App& a, GuiContext&) {
         accent_shown = near_colour(frames_of(a).stream_frame, accent);
         // Read before HIDE is clicked, so only the writes up to SHOW are counted.
         writes_after_show = static_cast<int>(a.ui.right.graphics_writes);
       }},
      test::click_step("HIDE"),
      {"lower third gone",
       [&](App& a) {
         // The lower third must have left the picture before before_caption is taken, or its
         // disappearance would later count as a change made by the caption.
         return !engine_snapshot(*a.engine).lower_third.show.visible &&
                near_colour(frames_of(a).stream_frame, accent) <= accent_before + 50;
       },
       [&](App& a, GuiContext&) { before_caption = frames_of(a); }},
      open("Captions"),
      {"Captions open", [](App& a) { return section_open(a.open_sections, RightTab::Graphics, "Captions"); }, nullptr},
      test::type_step("caption_input", "Welcome home", true),
      {"caption sent",
       [](App& a) { return engine_snapshot(*a.engine).caption.lines == std::vector<std::string>{"Welcome home"}; },
       [&](App& a, GuiContext&) { slide_before_typing = a.shown_slide; }},
      // Space and arrows would step the slides: typed into the refocused field they must not.
      {"typing goes to the field", [](App&) { return true; },
       [](App&, GuiContext& gui) {
         // No click on the field comes first, so the text arrives only if the field kept the
         // keyboard after Enter.
         TestInput in;
         in.text = " b c ";
         gui.queue_test_input({in});
       }},
      {"field still has the keyboard",
       [&](App& a) {
         // Rewritten at every check, so a failure message shows the last state seen.
         debug = "[" + a.caption_input + "] active " + std::to_string(ImGui::GetActiveID()) + " lines " +
                 std::to_string(engine_snapshot(*a.engine).caption.lines.size());
         // An exact match also proves that sending the caption emptied the field.
         return a.caption_input == " b c ";
       },
       [&](App& a, GuiContext&) {
         field_kept_keyboard = ImGui::GetIO().WantTextInput && a.shown_slide == slide_before_typing;
       }},
      {"caption on both outputs",
       [&](App& a) {
         // One fetch serves both comparisons, so screen and stream are judged from the same set of
         // frames.
         const Frames now = frames_of(a);
         return changed_pixels(now.screen_frame, before_caption.screen_frame) > 500 &&
                changed_pixels(now.stream_frame, before_caption.stream_frame) > 500;
       },
       nullptr, true},
      open("Title"),
      {"Title open", [](App& a) { return section_open(a.open_sections, RightTab::Graphics, "Title"); }, nullptr},
      open("Ticker"),
      {"Ticker open", [](App& a) { return section_open(a.open_sections, RightTab::Graphics, "Ticker"); }, nullptr},
      {"graphics sections open", [](App& a) { return section_open(a.open_sections, RightTab::Graphics, "Ticker"); },
       nullptr, true},
      test::click_step("Sound"),
      {"sound tab", [](App& a) { return a.right_tab == RightTab::Sound; }, nullptr, true},
      open("Music"),
      {"Music open", [](App& a) { return section_open(a.open_sections, RightTab::Sound, "Music"); }, nullptr},
      open("Outputs"),
      {"Outputs open", [](App& a) { return section_open(a.open_sections, RightTab::Sound, "Outputs"); }, nullptr},
      {"sound sections open", [](App& a) { return section_open(a.open_sections, RightTab::Sound, "Outputs"); },
       nullptr, true},
      test::click_step("Look & effects"),
      {"look tab", [](App& a) { return a.right_tab == RightTab::Look; }, nullptr, true},
      open("Effects"),
      {"Effects open", [](App& a) { return section_open(a.open_sections, RightTab::Look, "Effects"); }, nullptr},
      open("Background"),
      {"Background open", [](App& a) { return section_open(a.open_sections, RightTab::Look, "Background"); }, nullptr},
      open("Transition"),
      {"Transition open", [](App& a) { return section_open(a.open_sections, RightTab::Look, "Transition"); }, nullptr},
      {"look sections open", [](App& a) { return section_open(a.open_sections, RightTab::Look, "Transition"); },
       nullptr, true},
  };

  // Lives outside the shell because the driver fills it by reference and it is read after the run.
  ShellDriver::Results results;
  WindowOptions options;
  options.title = "Vesperine";
  options.app_id = "vesperine";
  const std::string failure = run_gui_shell("Vesperine", options, [&](GuiContext& gui) {
    AppEnv env = test::quiet_env(dir.path());
    // The App needs the GuiContext, so it can only be built in this callback; the driver then owns
    // it.
    auto app = std::make_unique<App>(gui, test::fresh_args(), env);
    return std::make_unique<ShellDriver>(std::move(app), steps, results);
  });
  ASSERT_EQ(failure, "");
  // Not an ASSERT, so the pictures taken before a failed step are still kept below.
  EXPECT_EQ(results.failed_step, "") << results.failure_detail;
  test::keep_pictures("right_column", results.pictures);
  EXPECT_GT(accent_shown, accent_before + 500);
  // One click must cause exactly one write, not one per frame.
  EXPECT_EQ(writes_after_show, 1);
  EXPECT_TRUE(field_kept_keyboard) << debug;
  // One picture for each step whose last field is true: the first frames, the caption, the open
  // graphics sections, and the sound and look tabs before and after their sections are opened.
  EXPECT_EQ(results.pictures.size(), 7u);
}

}  // namespace
}  // namespace vesperine
