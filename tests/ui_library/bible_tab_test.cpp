// The Bible page, headless: typing, Enter, the navigator, Recent chips and the
// word search go through the real layout and Dear ImGui's own input.
#include "ui_library/bible_tab.h"

#include <imgui.h>

#include <cctype>

#include "bible/reference.h"
#include "ui_library/library_support.h"

namespace vesperine {
namespace {

using test::LibraryTest;

// Keys as the window system reports them: press, the typed character, release.
void type_keys(test::FakeGui& gui, const std::string& text) {
  const ImGuiIO& io = ImGui::GetIO();
  for (char c : text) {
    const int code = c == ' ' ? io.KeyMap[ImGuiKey_Space] : std::toupper(static_cast<unsigned char>(c));
    gui.key_events.key(code, true);
    gui.key_events.character(static_cast<unsigned char>(c));
    gui.key_events.key(code, false);
  }
}

void tap(test::FakeGui& gui, int code) {
  gui.key_events.key(code, true);
  gui.key_events.key(code, false);
}

void drain(test::FakeGui& gui, App& app) {
  for (int i = 0; i < 64 && gui.key_events.pending(); ++i) gui.frame(app);
  gui.frame(app);
}

TEST_F(LibraryTest, APassageTypedWithEnterGoesOnBothOutputsAndIntoRecent) {
  auto app = make();
  app->recent_passages.clear();
  ASSERT_TRUE(gui.type_into(*app, "passage", "Ps 23:1", true));
  for (int out = 0; out < 2; ++out) {
    const std::optional<Slide> s = on_air(*app, out);
    ASSERT_TRUE(s) << out;
    EXPECT_EQ(s->caption, "Psalms 23:1 WEB");
    EXPECT_EQ(s->label, "Verse 1");
  }
  EXPECT_EQ(app->recent_passages, std::vector<std::string>{"Psalms 23:1"});
  EXPECT_EQ(app->shown_slide, 0u);
  // The chip is drawn and shows the passage again after another one. The field
  // still has the keyboard, its text selected: the next one is typed over it.
  type_keys(gui, "John 3:16");
  drain(gui, *app);
  EXPECT_EQ(app->reference_text, "John 3:16");
  ASSERT_TRUE(gui.click(*app, "Show"));
  EXPECT_EQ(on_air(*app, 0)->caption, "John 3:16 WEB");
  ASSERT_TRUE(gui.click(*app, "Psalms 23:1"));
  EXPECT_EQ(on_air(*app, 0)->caption, "Psalms 23:1 WEB");
  EXPECT_EQ(app->recent_passages.front(), "Psalms 23:1");
}

TEST_F(LibraryTest, UnreadableAndMissingPassagesSayWhyAndTheNavigatorFollows) {
  auto app = make();
  const std::optional<Slide> before = on_air(*app, 0);
  app->reference_text = "nothing here";
  ASSERT_TRUE(gui.click(*app, "Show"));
  EXPECT_EQ(test::count_toasts(*app, "I couldn't read that reference. Try something like John 3:16", true), 1);
  EXPECT_EQ(on_air(*app, 0), before);
  // John 30: the error, then the navigator lowers to the last chapter and lists it.
  app->reference_text = "John 30";
  ASSERT_TRUE(gui.click(*app, "Show"));
  gui.frame(*app);
  EXPECT_EQ(test::count_toasts(*app, "John 30 isn't in this Bible", true), 1);
  EXPECT_EQ(app->bible_chapter, 21);
  EXPECT_EQ(app->slides_title, "John 21 · WEB");
  EXPECT_EQ(on_air(*app, 0), before);
  // ▶ stops at the last chapter, ◀ steps back without putting anything on air.
  ASSERT_TRUE(gui.click(*app, "▶"));
  EXPECT_EQ(app->bible_chapter, 21);
  ASSERT_TRUE(gui.click(*app, "◀"));
  EXPECT_EQ(app->bible_chapter, 20);
  EXPECT_EQ(app->slides_title, "John 20 · WEB");
  EXPECT_EQ(on_air(*app, 0), before);
}

TEST_F(LibraryTest, WordSearchCardsShowTheirVerseAndGoStaleWithTheTranslation) {
  auto app = make();
  ASSERT_TRUE(gui.type_into(*app, "verse search", "love is patient", true));
  ASSERT_FALSE(app->search_hits.empty());
  const Bible& web = app->bibles[0];
  EXPECT_EQ(verse_reference_text(web, app->search_hits[0]), "1 Corinthians 13:4");
  gui.frame(*app);
  EXPECT_NE(gui.probe.find(verses_found_text(app->search_hits.size())), nullptr);
  ASSERT_TRUE(gui.click(*app, "1 Corinthians 13:4"));
  EXPECT_EQ(on_air(*app, 0)->caption, "1 Corinthians 13:4 WEB");

  // Another translation: positions of WEB mean nothing there, so they go.
  app->settings.translation = "KJV";
  gui.frame(*app);
  EXPECT_TRUE(app->search_hits.empty());
  // A search that finds nothing says so and clears earlier results.
  ASSERT_TRUE(gui.type_into(*app, "verse search", "zzzqqq", true));
  EXPECT_TRUE(app->search_hits.empty());
  EXPECT_EQ(test::count_toasts(*app, "No verses matched those words", false), 1);
}

// After Enter the field keeps the keyboard: the next reference is typed over the
// last one and nothing on air changes ("c" is clear view, Space the next slide);
// the arrows and Page Down still step the slides from it.
TEST_F(LibraryTest, TheFieldsKeepTheKeyboardAfterEnterAndLetTheStepKeysThrough) {
  struct Case {
    const char* field;
    const char* first;
    std::string App::*text;
  };
  const Case cases[] = {{"passage", "John 3:16", &App::reference_text},
                        {"verse search", "love is patient", &App::search_text}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto app = make();
    ASSERT_TRUE(gui.type_into(*app, c.field, c.first, true));
    const std::optional<Slide> shown = on_air(*app, 0);
    const std::optional<std::size_t> shown_index = app->shown_slide;
    ASSERT_TRUE(gui.input().text_focus);

    type_keys(gui, "Acts 2");
    drain(gui, *app);
    EXPECT_EQ((*app).*c.text, "Acts 2");
    const LiveState live = engine_snapshot(*app->engine);
    for (int out = 0; out < 2; ++out) {
      EXPECT_FALSE(live.outputs[out].black || live.outputs[out].clean) << out;
      EXPECT_EQ(live.outputs[out].slide, shown) << out;
    }
    EXPECT_EQ(app->shown_slide, shown_index);

    // → and Page Down step from the field; the caret and the text stay.
    const ImGuiIO& io = ImGui::GetIO();
    const std::size_t from = app->shown_slide.value_or(app->selected_slide.value_or(0));
    tap(gui, io.KeyMap[ImGuiKey_RightArrow]);
    drain(gui, *app);
    tap(gui, io.KeyMap[ImGuiKey_PageDown]);
    drain(gui, *app);
    EXPECT_EQ(app->shown_slide, from + (shown_index ? 2 : 1));
    EXPECT_EQ((*app).*c.text, "Acts 2");
    EXPECT_TRUE(gui.input().text_focus);
  }
}

TEST_F(LibraryTest, EnterAgainShowsTheNextPassageTypedOverTheLast) {
  auto app = make();
  ASSERT_TRUE(gui.type_into(*app, "passage", "John 3:16", true));
  type_keys(gui, "Acts 2");
  tap(gui, ImGui::GetIO().KeyMap[ImGuiKey_Enter]);
  drain(gui, *app);
  EXPECT_EQ(app->recent_passages.front(), "Acts 2");
  EXPECT_EQ(app->slides_title.rfind("Acts 2 ", 0), 0u) << app->slides_title;
  ASSERT_TRUE(on_air(*app, 0));
  EXPECT_EQ(on_air(*app, 0)->caption, "Acts 2:1 WEB");
}

TEST_F(LibraryTest, ResultCardsPastTheBiblesEndAreSkipped) {
  auto app = make();
  app->search_hits = {0, 999999999};
  app->ui.library.search_code = "WEB";
  gui.frame(*app);
  gui.frame(*app);
  EXPECT_NE(gui.probe.find("Genesis 1:1"), nullptr);
  show_verse_result(*app, 999999999);  // nothing happens
  EXPECT_EQ(verse_reference_text(app->bibles[0], 999999999), "");
}

TEST(BibleTabTexts, Table) {
  EXPECT_EQ(translation_label("WEB", "World English Bible"), "WEB · World English Bible");
  EXPECT_EQ(translation_label("XYZ", ""), "XYZ · ");
  EXPECT_EQ(verses_found_text(1), "1 verse found. Click one to show it.");
}

}  // namespace
}  // namespace vesperine
