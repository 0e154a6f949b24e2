// The right column, headless: its texts, its writes to the engine (once per real
// change, never in a frame without input, also with damaged values read from a
// file), and clicks and typing by label.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

#include "app/app_support.h"
#include "app/widgets/sections.h"
#include "engine/operations.h"
#include "ui_graphics/graphics_tab.h"
#include "ui_graphics/look_tab.h"

namespace vesperine {
namespace {

// NaN is unequal even to itself, so a page that compared fields with a plain != would see a change
// in each frame and write each time. The damaged-values test plants it for that reason and checks
// it with std::isnan, since EXPECT_EQ against NaN fails.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- Texts ----

TEST(RightColumnTexts, EllipsizeKeepsTheFirstNonBlankLineCutToItsLength) {
  // The limit of 60 counts characters, not bytes, and the ellipsis comes on top of it. The last
  // case holds 59 x and two é of two bytes each: the first é is character 60 and stays whole, the
  // second gives way to U+2026.
  const std::string sixty(60, 'a');
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {sixty, sixty},
      {sixty + "b", sixty + "\xE2\x80\xA6"},
      {"  \n\r\n   Second line  \r\nthird", "Second line"},
      {" \n \t\n", ""},
      {std::string(59, 'x') + "\xC3\xA9\xC3\xA9", std::string(59, 'x') + "\xC3\xA9\xE2\x80\xA6"},
  };
  for (const Case& c : cases) EXPECT_EQ(ellipsize(c.text, 60), c.want) << c.text;
}

TEST(RightColumnTexts, SummariesOfTheGraphicsSections) {
  LowerThird lt;
  lt.name = "Anna";
  // An empty title must drop the separating dot as well, not leave it hanging after the name.
  lt.title = "";
  EXPECT_EQ(lower_third_summary(lt), "Anna");
  lt.title = "Worship";
  EXPECT_EQ(lower_third_summary(lt), "Anna \xC2\xB7 Worship");

  Caption cap;
  EXPECT_EQ(caption_summary(cap, 0), "Type live captions");
  EXPECT_EQ(caption_summary(cap, 3), "3 lines ready in the prepared script");
  EXPECT_EQ(caption_summary(cap, 1), "1 line ready in the prepared script");
  // Visibility decides between the two sources: while hidden, lines already sent are ignored in
  // favour of the prepared count; once visible, the last line wins, with its blanks trimmed.
  cap.lines = {"old", "  newest line "};
  EXPECT_EQ(caption_summary(cap, 3), "3 lines ready in the prepared script");  // hidden
  cap.show.visible = true;
  EXPECT_EQ(caption_summary(cap, 3), "newest line");

  LogoBug logo;
  logo.text = "St Mary";
  EXPECT_EQ(logo_summary(logo), "St Mary");
  // The text is still set here: a picture takes precedence over it, and the summary shows the file
  // name without its folder.
  logo.image = "/pictures/crest.png";
  EXPECT_EQ(logo_summary(logo), "crest.png");
}

TEST(RightColumnTexts, ScriptLinesAndSteppingPastTheEnd) {
  // Four raw lines give three entries: the carriage return is dropped, the empty line skipped and
  // the indent trimmed, so positions count lines that can go on air, not lines of the file.
  const auto lines = script_lines("First\r\n\n   Second  \nThird");
  ASSERT_EQ(lines, (std::vector<std::string>{"First", "Second", "Third"}));
  std::size_t pos = 0;
  std::vector<std::string> on_air;
  // One step more than there are lines. Each turn feeds next_pos back in, as a caller has to; the
  // fourth gives "Third" again instead of running off the end.
  for (int i = 0; i < 4; ++i) {
    auto step = step_script(lines, pos);
    ASSERT_TRUE(step);
    on_air.push_back(step->line);
    pos = step->next_pos;
  }
  EXPECT_EQ(on_air, (std::vector<std::string>{"First", "Second", "Third", "Third"}));
  EXPECT_EQ(script_position_text(pos, 3), "3/3");
  // A script shortened below the position: clamped, and Next puts the new last line on air.
  EXPECT_EQ(script_position_text(7, 2), "2/2");
  EXPECT_EQ(step_script({"a", "b"}, 7)->line, "b");
  // An empty script has no last line to fall back on, so the result is empty and callers must test
  // it before reading it.
  EXPECT_FALSE(step_script({}, 0));
}

TEST(RightColumnTexts, SavingPeopleTrimsAndSkipsBlanksAndDoubles) {
  std::vector<Person> people;
  // Trimming comes before the comparison, so the second call finds its double. A blank name is
  // dropped even with a title, and the same name with another title counts as another person,
  // which leaves two entries out of four calls.
  save_person(people, "  Anna ", " Worship  ");
  save_person(people, "Anna", "Worship");
  save_person(people, "   ", "Elder");
  save_person(people, "Anna", "Elder");
  EXPECT_EQ(people, (std::vector<Person>{{"Anna", "Worship"}, {"Anna", "Elder"}}));
}

TEST(RightColumnTexts, LookTexts) {
  // Backslashes have to count as separators on every platform, because a Windows path may be read
  // elsewhere. A camera's label is the part after the bar in its identifier.
  EXPECT_EQ(background_label(Background::image("C:\\media\\sunrise.jpg")), "Picture: sunrise.jpg");
  EXPECT_EQ(background_label(Background::camera("cam-1|Front camera")), "Camera: Front camera");
  EXPECT_EQ(background_label(Background::video("/v/loop.mp4")), "Video: loop.mp4");
  EXPECT_EQ(background_label(default_background()), "Gradient");
  Look l;
  // The dim is a fraction shown as a percentage, 0.35 as 35%, and stays in the text at 0, while
  // the soft edges vanish when off. All three fields are set so that the expected text doesn't
  // hang on their defaults.
  l.dim = 0.35f;
  l.vignette = true;
  l.slow_zoom = false;
  EXPECT_EQ(effects_status(l), "Dim 35% \xC2\xB7 soft edges");
  l.dim = 0.0f;
  l.vignette = false;
  EXPECT_EQ(effects_status(l), "Dim 0%");
  EXPECT_EQ(text_status(Look{}), "Playfair (serif) \xC2\xB7 Over picture");
  EXPECT_EQ(GRADIENT_SWATCHES[0].first, (Color{28, 32, 58}));
}

TEST(RightColumnTexts, SectionKeysToggleAndTabsKeepTheirOwn) {
  OpenSections open;
  // The key is the pair of tab and title. Despite its name the function toggles: a second call
  // with the same pair takes the key out again, so the tests below use it just on sections that
  // start closed.
  add_section_key(open, RightTab::Graphics, "Title");
  EXPECT_TRUE(section_open(open, RightTab::Graphics, "Title"));
  EXPECT_FALSE(section_open(open, RightTab::Look, "Title"));
  add_section_key(open, RightTab::Graphics, "Title");
  EXPECT_TRUE(open.empty());
}

// ---- The column in the App ----

class RightColumn : public ::testing::Test {
 protected:
  // Runs before each test, so each gets a new App. The one frame drawn here fills the probe, which
  // lets a test look up widgets straight away.
  void SetUp() override {
    app = std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path()));
    gui.frame(*app);
  }
  std::uint64_t version() const { return engine_version(*app->engine); }
  // Clicks the nth widget with this label inside the right column.
  bool click_in_column(std::string_view label, std::size_t nth = 0) {
    gui.frame(*app);
    // Two counts are needed because gui.click takes its index among the matches in all windows.
    // `seen` counts those in the column, `index` the visible ones passed over anywhere: with one
    // "Stream" button drawn before the column's own, the first in the column is clicked as index
    // 1.
    std::size_t seen = 0, index = 0;
    for (const ProbedItem& item : gui.probe.items) {
      if (item.label != label || !item.visible) continue;
      // rfind with position 0 tests for a prefix, so this accepts windows whose name begins with
      // "graphics" or contains "right".
      const bool in_column = item.window.rfind("graphics", 0) == 0 || item.window.find("right") != std::string::npos;
      if (in_column && seen++ == nth) return gui.click(*app, label, index);
      ++index;
    }
    return false;
  }
  void open_everything() {
    for (auto tab : {RightTab::Graphics, RightTab::Sound, RightTab::Look}) {
      for (const char* t : {"Lower third", "Title", "Captions", "Ticker", "Logo & live badge", "Microphone", "Music",
                            "Outputs", "Text", "Effects", "Background", "Transition"}) {
        // All twelve titles go under all three tabs, 36 keys, which saves sorting them by tab. A
        // plain insert leaves keys already present alone; add_section_key would close the sections
        // that start open.
        app->open_sections.insert({tab, t});
      }
    }
  }
  // Members are destroyed in reverse order, so the App goes first, while the gui it was built on
  // and its folder still exist. Keep `app` last.
  test::TempDir dir;
  test::FakeGui gui;
  std::unique_ptr<App> app;
};

TEST_F(RightColumn, StartsWithTheDefaultSectionsOpen) {
  EXPECT_EQ(app->right_tab, RightTab::Graphics);
  EXPECT_EQ(app->open_sections, (OpenSections{{RightTab::Graphics, "Lower third"},
                                              {RightTab::Sound, "Microphone"},
                                              {RightTab::Look, "Text"}}));
  // A closed section draws no widgets, so the probe tells open from closed: the lower third's name
  // field is there, the title's text field is not.
  EXPECT_NE(gui.probe.find("lt_name"), nullptr);
  EXPECT_EQ(gui.probe.find("tc_text"), nullptr);
}

TEST_F(RightColumn, FramesWithoutInputWriteNothingOnAnyTabEvenWithDamagedValues) {
  // Values as a damaged settings file may hold them: not numbers, and out of the sliders' ranges.
  const LiveState s = engine_snapshot(*app->engine);
  // The change carries all the graphics together, so the parts not under test are copied from the
  // snapshot to keep them as they are.
  GraphicsChange damaged{s.lower_third, s.title, s.caption, s.ticker, s.logo, {}, {}, false};
  damaged.caption.auto_clear = kNaN;
  damaged.ticker.speed = kNaN;
  apply_graphics(*app->engine, damaged);
  Look look = s.outputs[0].look;
  look.size = kNaN;
  look.dim = 5.0f;  // finite, outside 0 to 0.8: kept as read
  set_look(*app->engine, 0, look);
  Controls c = app->engine->sound->get_controls();
  c.mic_gain = kNaN;
  c.room_gain = 9.0f;
  app->engine->sound->set_controls(c);
  // A slider in a closed section isn't drawn and so couldn't write its value back; opening
  // everything brings each damaged value in front of its widget.
  open_everything();

  for (RightTab tab : {RightTab::Graphics, RightTab::Sound, RightTab::Look}) {
    app->right_tab = tab;
    gui.frame(*app);
    // Taken after one frame on the new tab, so the comparison covers just the five idle frames
    // that follow.
    const std::uint64_t before = version();
    for (int i = 0; i < 5; ++i) gui.frame(*app);
    EXPECT_EQ(version(), before) << static_cast<int>(tab);
  }
  // The damaged values went straight to the engine, not through the column, so its own counters
  // must still stand at zero.
  EXPECT_EQ(app->ui.right.graphics_writes, 0u);
  EXPECT_EQ(app->ui.right.look_writes, 0u);
  EXPECT_EQ(app->ui.right.controls_writes, 0u);
  const LiveState after = engine_snapshot(*app->engine);
  EXPECT_TRUE(std::isnan(after.ticker.speed));
  // Still 5, not pulled to the slider's upper end of 0.8: drawing a value must not correct it.
  EXPECT_EQ(after.outputs[0].look.dim, 5.0f);
  EXPECT_TRUE(std::isnan(app->engine->sound->get_controls().mic_gain));
  EXPECT_EQ(app->engine->sound->get_controls().room_gain, 9.0f);
}

TEST_F(RightColumn, ShowOnTheLowerThirdWritesOnceAndKeepsTheSectionOpen) {
  const LiveState before = engine_snapshot(*app->engine);
  ASSERT_FALSE(before.lower_third.show.visible);
  const std::uint64_t v = version();
  ASSERT_TRUE(gui.click(*app, "SHOW")) << ::testing::PrintToString(gui.probe.labels());
  // Exactly one step up, however many frames the click took: the button must act in one of them,
  // not for as long as it is held.
  EXPECT_EQ(version(), v + 1);
  EXPECT_EQ(app->ui.right.graphics_writes, 1u);
  const LiveState after = engine_snapshot(*app->engine);
  EXPECT_TRUE(after.lower_third.show.visible);
  // The graphics are written as one set, so a wrong copy would show up as a change in a neighbour.
  // These two lines check that the other parts kept their state.
  EXPECT_EQ(after.title.show, before.title.show);
  EXPECT_EQ(after.logo.show, before.logo.show);
  EXPECT_TRUE(section_open(app->open_sections, RightTab::Graphics, "Lower third"));
  // The header's title area does the opposite: opens and closes, shows nothing.
  ASSERT_TRUE(gui.click(*app, "Title"));
  gui.frame(*app);
  EXPECT_TRUE(section_open(app->open_sections, RightTab::Graphics, "Title"));
  EXPECT_NE(gui.probe.find("tc_text"), nullptr);
  EXPECT_EQ(app->ui.right.graphics_writes, 1u);
  // Switching tabs keeps the sections as they were.
  ASSERT_TRUE(gui.click(*app, "Look & effects"));
  ASSERT_TRUE(gui.click(*app, "On-air graphics"));
  EXPECT_TRUE(section_open(app->open_sections, RightTab::Graphics, "Title"));
}

TEST_F(RightColumn, TypingANameChangesTheLowerThirdInTheSameFrameWithoutShowingIt) {
  ASSERT_TRUE(gui.type_into(*app, "lt_name", " Jr", false));
  const LiveState s = engine_snapshot(*app->engine);
  // Looks for the typed piece alone, so the test depends on neither the default name nor the place
  // of the caret in it.
  EXPECT_NE(s.lower_third.name.find("Jr"), std::string::npos);
  EXPECT_FALSE(s.lower_third.show.visible);
  // One write for the frame that took the typing, none for the frames around it.
  EXPECT_EQ(app->ui.right.graphics_writes, 1u);
}

TEST_F(RightColumn, EnterSendsTheCaptionEmptiesTheFieldAndKeepsTheFocus) {
  // Captions starts closed, so this toggle opens it; without that there is no input field to type
  // into.
  add_section_key(app->open_sections, RightTab::Graphics, "Captions");
  ASSERT_TRUE(gui.type_into(*app, "caption_input", "  Amen  ", true));
  gui.frame(*app);
  const LiveState s = engine_snapshot(*app->engine);
  ASSERT_EQ(s.caption.lines, (std::vector<std::string>{"Amen"}));
  EXPECT_TRUE(s.caption.show.visible);
  EXPECT_EQ(app->caption_input, "");
  // The field holds the keyboard again (the active widget is a text field).
  EXPECT_NE(ImGui::GetActiveID(), 0u);
  EXPECT_NE(ImGui::GetInputTextState(ImGui::GetActiveID()), nullptr);
  // The next line goes straight into the field.
  gui.queue_test_input(typing_frames("Hallelujah", true));
  // No click comes before this typing: it reaches the field just because the focus was kept, and
  // would be lost otherwise.
  gui.run_input(*app);
  gui.frame(*app);
  // Lines are appended, not replaced, and Enter sent each of them once.
  EXPECT_EQ(engine_snapshot(*app->engine).caption.lines, (std::vector<std::string>{"Amen", "Hallelujah"}));
  // A blank line is not sent.
  gui.queue_test_input(typing_frames("   ", true));
  gui.run_input(*app);
  EXPECT_EQ(engine_snapshot(*app->engine).caption.lines.size(), 2u);
}

TEST_F(RightColumn, APreparedScriptSteppedPastItsEndStaysOnItsLastLine) {
  add_section_key(app->open_sections, RightTab::Graphics, "Captions");
  app->library.caption_script = "One\nTwo\nThree";
  ASSERT_TRUE(gui.click(*app, "Prepared script"));
  // Four clicks on a three-line script: the fourth sends "Three" again, so the engine holds four
  // lines while the position stays at 3.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(gui.click(*app, "Next line \xE2\x96\xB6"));
  gui.frame(*app);
  EXPECT_EQ(engine_snapshot(*app->engine).caption.lines,
            (std::vector<std::string>{"One", "Two", "Three", "Three"}));
  EXPECT_EQ(app->script_pos, 3u);
  EXPECT_NE(gui.probe.find("3/3"), nullptr) << ::testing::PrintToString(gui.probe.labels());
  ASSERT_TRUE(gui.click(*app, "Restart"));
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("0/3"), nullptr);
}

TEST_F(RightColumn, InDifferentPicturesTheStreamLookChangesOnlyTheStream) {
  // Has to come first: while both outputs share one picture the row that chooses an output isn't
  // drawn, and there would be no "Stream" to click.
  mirror_off(*app->engine);
  app->right_tab = RightTab::Look;
  const LiveState before = engine_snapshot(*app->engine);
  ASSERT_TRUE(click_in_column("Stream"));
  EXPECT_EQ(app->look_output, 1);
  // A click on a slider sets the value under the pointer, so this counts as a change as long as
  // the default size lies elsewhere. With the outline's switch that makes the two writes expected
  // below.
  ASSERT_TRUE(gui.click(*app, "size"));
  ASSERT_TRUE(gui.click(*app, "Outline"));
  const LiveState after = engine_snapshot(*app->engine);
  EXPECT_NE(after.outputs[1].look.size, before.outputs[1].look.size);
  EXPECT_NE(after.outputs[1].look.outline, before.outputs[1].look.outline);
  EXPECT_EQ(after.outputs[0].look, before.outputs[0].look);
  EXPECT_EQ(app->ui.right.look_writes, 2u);
}

TEST_F(RightColumn, InSamePictureTheHintReplacesTheOutputRowAndASwatchSetsBoth) {
  app->right_tab = RightTab::Look;
  add_section_key(app->open_sections, RightTab::Look, "Background");
  gui.frame(*app);
  EXPECT_EQ(gui.probe.find("Church screen"), nullptr);
  // Swatch labels count from 1 and the array from 0, hence index 2 below.
  ASSERT_TRUE(gui.click(*app, "swatch 3"));
  const LiveState s = engine_snapshot(*app->engine);
  const Background want = Background::gradient(GRADIENT_SWATCHES[2].first, GRADIENT_SWATCHES[2].second);
  EXPECT_EQ(s.outputs[0].background, want);
  // Push in the Transition section is the top bar's transition too.
  add_section_key(app->open_sections, RightTab::Look, "Transition");
  ASSERT_TRUE(gui.click(*app, "Push"));
  EXPECT_EQ(app->transition, Transition::Push);
}

TEST_F(RightColumn, ComboBoxesShowTheirValueAndChooseAnEntryByLabel) {
  // A combo box's face reads its value; its list is a pop-up window of its own.
  auto open_list = [&](std::string_view face) { return gui.click_in(*app, "graphics", face); };
  // Dear ImGui gives a first-level combo list the window name "##Combo_00". Searching there keeps
  // an entry apart from a face with the same text, which matters for "Figtree bold" at the end.
  auto choose = [&](std::string_view entry) { return gui.click_in(*app, "##Combo_00", entry); };
  // The lower third's style.
  ASSERT_EQ(engine_snapshot(*app->engine).lower_third.style, LowerThirdStyle::Classic);
  ASSERT_TRUE(open_list("Classic bar")) << ::testing::PrintToString(gui.probe.labels());
  ASSERT_TRUE(choose("Full banner")) << ::testing::PrintToString(gui.probe.labels());
  EXPECT_EQ(engine_snapshot(*app->engine).lower_third.style, LowerThirdStyle::Banner);
  EXPECT_EQ(app->ui.right.graphics_writes, 1u);
  // The probe describes the last frame drawn; one more shows the face with its new value and the
  // list gone.
  gui.frame(*app);
  EXPECT_NE(gui.probe.find_in("graphics", "Full banner"), nullptr);
  EXPECT_EQ(gui.probe.find("Classic bar"), nullptr);  // the list closed with the choice

  // The Look tab's layout list opens with "Full cover" before "Over picture", the current one.
  app->right_tab = RightTab::Look;
  ASSERT_TRUE(open_list("Over picture"));
  const ProbedItem* cover = gui.probe.find_in("##Combo_00", "Full cover");
  const ProbedItem* over = gui.probe.find_in("##Combo_00", "Over picture");
  ASSERT_TRUE(cover != nullptr && over != nullptr) << ::testing::PrintToString(gui.probe.labels());
  // A smaller y is higher on the screen, so this checks the order of the entries.
  EXPECT_LT(cover->min.y, over->min.y);
  ASSERT_TRUE(choose("Picture left \xC2\xB7 slide right"));
  EXPECT_EQ(engine_snapshot(*app->engine).outputs[0].look.layout, SlideLayout::SideRight);
  EXPECT_EQ(app->ui.right.look_writes, 1u);
  // The font: a new one is written once; picking the one in force writes nothing.
  ASSERT_TRUE(open_list("Playfair (serif)"));
  ASSERT_TRUE(choose("Figtree bold"));
  EXPECT_EQ(engine_snapshot(*app->engine).outputs[0].look.font, Font::SansBold);
  EXPECT_EQ(app->ui.right.look_writes, 2u);
  ASSERT_TRUE(open_list("Figtree bold"));
  ASSERT_TRUE(choose("Figtree bold"));
  EXPECT_EQ(app->ui.right.look_writes, 2u);
}

TEST_F(RightColumn, ChoosingAndRemovingTheLogoPicture) {
  // Stands in for the system's dialog: it checks the filter the App asks for and answers at once
  // with a path.
  app->file_dialog = [](const FileDialogRequest& r) {
    EXPECT_EQ(r.filter_name, "Pictures");
    EXPECT_EQ(r.extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp"}));
    return FileDialogAnswer{{"/pictures/crest.png"}, ""};
  };
  add_section_key(app->open_sections, RightTab::Graphics, "Logo & live badge");
  ASSERT_TRUE(gui.click(*app, "Picture\xE2\x80\xA6"));
  // The answer is taken up during some later frame, so the loop has to draw one at each try;
  // waiting without frames would get nowhere.
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*app);
    return engine_snapshot(*app->engine).logo.image == std::optional<std::string>("/pictures/crest.png");
  }));
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("crest.png"), nullptr);
  ASSERT_TRUE(gui.click(*app, "\xE2\x9C\x95"));
  // Removing leaves the optional empty rather than holding an empty path.
  EXPECT_FALSE(engine_snapshot(*app->engine).logo.image);
}

}  // namespace
}  // namespace vesperine
