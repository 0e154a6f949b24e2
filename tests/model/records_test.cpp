/*
 * Checks the model records without any file or device: the built-in defaults, the cutting of song
 * text into slides, the repair of invalid UTF-8, the choice of a media kind from a path, and the
 * two ways of comparing records. The defaults are tied together as well, since the sample library
 * goes through text_to_slides and the church name is compared with the logo text. Equality with ==
 * and same_record are tested apart because they follow different rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "model/slides_from_text.h"
#include "model/controls.h"
#include "model/defaults.h"
#include "model/json.h"
#include "model/slides.h"
#include "platform/text_path.h"

namespace vesperine {
namespace {

TEST(Defaults, LiveStateMatchesTheSampleService) {
  const LiveState s = live_state_default();
  // Both outputs share these values; the checks after the loop cover the font and layout, where
  // they differ.
  for (const OutputLive& o : s.outputs) {
    EXPECT_EQ(o.background, Background::gradient({28, 32, 58}, {92, 52, 74}));
    EXPECT_FALSE(o.prev_background || o.slide || o.prev_slide || o.pip);
    EXPECT_EQ(o.transition, Transition::Fade);
    EXPECT_EQ(o.pip_size, 0.36f);
    EXPECT_EQ(o.pip_corner, 1);
    EXPECT_EQ(o.bg_t0, -10.0);
    EXPECT_EQ(o.clean_t0, -10.0);
    EXPECT_EQ(o.look.color, (Color{255, 255, 255}));
    EXPECT_TRUE(o.look.shadow && o.look.vignette && o.look.slow_zoom);
    EXPECT_FALSE(o.look.outline || o.look.boxed || o.look.uppercase_lyrics);
  }
  EXPECT_EQ(s.outputs[0].look.font, Font::Serif);
  EXPECT_EQ(s.outputs[0].look.layout, SlideLayout::Full);
  EXPECT_EQ(s.outputs[1].look.font, Font::Sans);
  EXPECT_EQ(s.outputs[1].look.layout, SlideLayout::LowerThird);
  EXPECT_TRUE(s.mirror);
  EXPECT_EQ(s.canvas, (CanvasSize{1280, 720}));
  EXPECT_EQ(s.version, 1u);
  EXPECT_TRUE(s.cam_adjust.empty());
  // size() counts bytes, so the length checks here pin the texts without spelling them out.
  EXPECT_EQ(s.lower_third.name.size(), 18u);
  EXPECT_EQ(s.lower_third.name.rfind("Pastor ", 0), 0u);
  EXPECT_EQ(s.logo.text.size(), 22u);
  EXPECT_EQ(s.ticker.text.size(), 124u);
  EXPECT_TRUE(s.caption.place.screen && s.caption.place.stream);
  EXPECT_FALSE(s.ticker.place.screen);
  ASSERT_EQ(s.brk.ads.size(), 2u);
  EXPECT_EQ(s.brk.ads[1], AdItem::text("Give online", "Support the ministry from anywhere, any time.", {120, 70, 110}));
  EXPECT_FALSE(s.brk.ends_at);
}

// The folders are cleared one at a time, so each step shows the next choice. With neither folder
// known, the result is the relative "recordings", not "Vesperine recordings".
TEST(Defaults, RecordFolderFallsBackFromVideosToProfileToRelative) {
  KnownFolders f;
  f.videos = "/home/a/Videos";
  f.profile = "/home/a";
  // Joined with the system's separator.
  const auto joined = [](const char* base) { return utf8_of(std::filesystem::path(base) / "Vesperine recordings"); };
  EXPECT_EQ(settings_default(f).record_dir, joined("/home/a/Videos"));
  f.videos.reset();
  EXPECT_EQ(settings_default(f).record_dir, joined("/home/a"));
  f.profile.reset();
  const Settings s = settings_default(f);
  EXPECT_EQ(s.record_dir, "recordings");
  EXPECT_EQ(s.church_name, live_state_default().logo.text);
  EXPECT_EQ(s.bitrate_kbps, 4000u);
  EXPECT_EQ(s.projector_display, 2u);
  EXPECT_EQ(s.translation, "WEB");
}

// Compares the labels in order, song by song, so it depends on both the sample texts and the
// cutting rules; a change to either can fail here.
TEST(Defaults, SampleLibraryCutsIntoTheNamedSlides) {
  const Library lib = sample_library();
  ASSERT_EQ(lib.songs.size(), 4u);
  std::vector<std::vector<std::string>> labels;
  for (const Song& song : lib.songs) {
    labels.emplace_back();
    for (const Slide& s : text_to_slides(song)) labels.back().push_back(s.label);
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(labels[0], (V{"Verse 1", "Verse 2", "Verse 3", "Verse 4"}));
  EXPECT_EQ(labels[1], (V{"Verse 1", "Verse 2"}));
  EXPECT_EQ(labels[2], (V{"Welcome", "Prayer", "Giving", "Next Sunday"}));
  EXPECT_EQ(labels[3], (V{"Series", "Point 1", "Point 2", "Point 3"}));
  ASSERT_EQ(lib.people.size(), 3u);
  EXPECT_EQ(lib.people[0].name.size(), 18u);
  EXPECT_EQ(lib.people[1].name.size(), 12u);
  EXPECT_EQ(lib.people[2].name.size(), 13u);
  EXPECT_EQ(lib.caption_script.back(), '.');
}

// Blank lines separate blocks, and a run of them, or one holding only spaces, makes no empty
// slide. Blocks are trimmed at their ends only, so the indent before "line two" stays. A block
// that is nothing but a label still gives a slide, with empty text.
TEST(Slides, BlocksTakeTheirLabelFromABracketedFirstLine) {
  const Song song{"Song", "Writer", "  [Chorus]\nline one\n  line two  \n\n\n\nplain\nblock\n\n   \n\n[Only]", SlideKind::Lyrics};
  const auto slides = text_to_slides(song);
  ASSERT_EQ(slides.size(), 3u);
  EXPECT_EQ(slides[0].label, "Chorus");
  EXPECT_EQ(slides[0].text, "line one\n  line two");
  EXPECT_EQ(slides[0].caption, "Song \xC2\xB7 Writer");
  EXPECT_EQ(slides[1].label, "");
  EXPECT_EQ(slides[1].text, "plain\nblock");
  EXPECT_EQ(slides[2].label, "Only");
  EXPECT_EQ(slides[2].text, "");
  // Without an author the caption is the title alone, with no dangling separator; an announcement
  // has no caption even when both are set.
  EXPECT_EQ(text_to_slides(Song{"T", "", "a", SlideKind::Lyrics})[0].caption, "T");
  EXPECT_EQ(text_to_slides(Song{"T", "x", "a", SlideKind::Announcement})[0].caption, "");
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(to_valid_utf8("caf\xC3\xA9 \xE2\x80\xA2 \xF0\x9F\x99\x8F"), "caf\xC3\xA9 \xE2\x80\xA2 \xF0\x9F\x99\x8F");
  // The literal is split because \xFF followed directly by b would be read as one longer hex
  // escape. The lone C3 at the end is a cut-off sequence and gives one replacement character.
  EXPECT_EQ(to_valid_utf8("a\xFF" "b\xC3"), "a" + r + "b" + r);
  EXPECT_EQ(to_valid_utf8("\xC0\xAF"), r + r);            // overlong
  EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), r + r + r);    // a surrogate
  EXPECT_EQ(to_valid_utf8("\xF4\x90\x80\x80"), r + r + r + r);  // above U+10FFFF
}

// Only the last component counts, and in it only what follows the last full stop, in either case.
// "/a.mp4/README" therefore has no kind, and "archive.tar.mp3" is audio.
TEST(Slides, MediaKindFromExtension) {
  EXPECT_EQ(media_kind_for_path("C:\\clips\\INTRO.MP4"), MediaKind::Video);
  EXPECT_EQ(media_kind_for_path("/a.b/photo.jpeg"), MediaKind::Image);
  EXPECT_EQ(media_kind_for_path("song.Opus"), MediaKind::Audio);
  EXPECT_EQ(media_kind_for_path("notes.txt"), std::nullopt);
  EXPECT_EQ(media_kind_for_path("/a.mp4/README"), std::nullopt);
  EXPECT_EQ(media_kind_for_path("/music/.mp3"), std::nullopt);  // nothing before the full stop
  EXPECT_EQ(media_kind_for_path("archive.tar.mp3"), MediaKind::Audio);
}

TEST(SameRecord, DiffersExactlyWhenAFieldDiffers) {
  LiveState s = live_state_default();
  // The default map is empty, so this adds the entry that the camera change below edits. Without
  // it, that change would add a key and not test a differing value.
  s.cam_adjust["Church Cam"] = CamAdjust{};
  EXPECT_TRUE(same_record(s, LiveState(s)));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    void (*change)(LiveState&);
  } changes[] = {
      {"a graphic's fade start", [](LiveState& t) { t.ticker.show.t0 = 5.0; }},
      {"a caption line", [](LiveState& t) { t.caption.lines.push_back("Amen"); }},
      {"the break's end time", [](LiveState& t) { t.brk.ends_at = 3.0; }},
      {"an ad's colour", [](LiveState& t) { t.brk.ads[1].color.g += 1; }},
      {"the stream picture's dim", [](LiveState& t) { t.outputs[1].look.dim = 0.5f; }},
      {"a camera's framing", [](LiveState& t) { t.cam_adjust["Church Cam"].x = 0.25f; }},
  };
  // Each change is made to a fresh copy, so one difference at a time must be noticed, and in both
  // directions.
  for (const auto& c : changes) {
    LiveState t = s;
    c.change(t);
    EXPECT_FALSE(same_record(s, t)) << c.what;
    EXPECT_FALSE(same_record(t, s)) << c.what;
  }

  // Floats as the file tells them apart: every NaN alike, 0.0 and -0.0 not.
  Controls zero, minus_zero, nan_a, nan_b;
  zero.master = 0.0f;
  minus_zero.master = -0.0f;
  nan_a.master = nan;
  // Negating flips only the sign bit, so the two NaNs have different bits and must still count as
  // the same.
  nan_b.master = -nan;
  // Plain == gives the opposite answers, taking 0.0 and -0.0 as equal and NaN as unlike itself, so
  // same_record cannot be replaced by it.
  EXPECT_FALSE(same_record(zero, minus_zero));
  EXPECT_TRUE(same_record(nan_a, nan_b));
  EXPECT_FALSE(same_record(nan_a, zero));
  Look look_a, look_b;
  look_a.dim = look_b.dim = nan;
  EXPECT_TRUE(same_record(look_a, look_b));
}

TEST(Records, TaggedUnionsCompareOnlyTheirOwnData) {
  Background a = Background::image("x");
  Background b = a;
  // An image has no use for colours, so leftover values there must not make two equal backgrounds
  // differ.
  b.colors[1] = {1, 2, 3};
  EXPECT_EQ(a, b);
  EXPECT_NE(Background::image("x"), Background::video("x"));
  // Sound and looping are ignored for an image but count for a video, as the next line shows.
  EXPECT_EQ(MediaRef::image("p"), (MediaRef{MediaRefKind::Image, "p", true, true}));
  EXPECT_NE(MediaRef::video("p", true, false), MediaRef::video("p", true, true));
  // Red is the lowest byte: 1 + 2 * 256 + 3 * 65536 = 0x030201.
  EXPECT_EQ((Color{1, 2, 3}).packed(), 0x030201u);
}

}  // namespace
}  // namespace vesperine
