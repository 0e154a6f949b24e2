/*
 * Checks how the sources view names, labels, badges and draws its tiles. The first tests hand
 * hand-built values to the tile functions and compare what comes back, so they need no App. The
 * TilesTest cases instead run an App on a fake GUI: a test sets up cameras, media or textures,
 * draws frames, and then looks at which textures the GUI holds. Work done off the UI thread shows
 * up only in a later frame, so those cases keep drawing until a condition holds. The texture names
 * checked at the start are the keys by which the later tests find their frames and textures.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/operations.h"
#include "platform/clock.h"
#include "ui_sources/source_tiles.h"
#include "ui_sources/sources_support.h"

namespace vesperine {
namespace {

TEST(TileNames, ShortLabelsOfEveryKind) {
  EXPECT_EQ(device_display_name("/dev/video0|Pulpit cam"), "Pulpit cam");
  // Only the first bar splits the device from its label, so a label may hold bars itself. With no
  // bar at all, the whole string is the label.
  EXPECT_EQ(device_display_name("a|b|c"), "b|c");
  EXPECT_EQ(device_display_name("no bar"), "no bar");
  EXPECT_EQ(background_short_label(Background::color({1, 2, 3})), "Solid colour");
  EXPECT_EQ(background_short_label(default_background()), "Gradient");
  // The whole desktop travels as a camera with a reserved id, so it shares the cameras' code path
  // and is told apart by that id alone.
  EXPECT_EQ(background_short_label(Background::camera(kWholeDesktopId)), "Whole desktop");
  EXPECT_EQ(background_short_label(Background::video("/clips/intro.mp4")), "intro.mp4");
  // Asking for the big picture puts "big:" before a camera's name, which lets the preview and the
  // list tile hold separate textures. An image keeps its plain "img:" name even when the big one
  // is asked for.
  EXPECT_EQ(tile_texture_name(Background::camera("a|A"), true), "big:c:a|A");
  EXPECT_EQ(tile_texture_name(Background::video("/v.mp4"), false), "v:10:/v.mp4");
  EXPECT_EQ(tile_texture_name(Background::image("/p.png"), true), "img:/p.png");
}

TEST(TileStatus, AnErrorWinsOverALongWait) {
  const Background cam = Background::camera("a|A");
  struct Case {
    Background key;
    std::optional<std::string> error;
    // No value means no wait is being counted. The limit is exclusive: 6.0 still reads "Starting…"
    // and 6.1 no longer does.
    std::optional<double> waiting;
    std::string text;
  };
  // The last row gives an image both an error and a long wait, and its text still does not change:
  // those two matter for cameras and videos only.
  const Case cases[] = {
      {cam, std::nullopt, std::nullopt, "Starting…"},
      {cam, std::nullopt, 6.0, "Starting…"},
      {cam, std::nullopt, 6.1, "No picture yet: allow access?"},
      {cam, std::string("gone"), 1.0, "Can't open: see help"},
      {cam, std::string("gone"), 60.0, "Can't open: see help"},
      {Background::video("/v.mp4"), std::string("bad file"), std::nullopt, "Can't open: see help"},
      {Background::image("/p.png"), std::string("ignored"), 60.0, "Starting…"},
  };
  for (const Case& c : cases) EXPECT_EQ(tile_status(c.key, c.error, c.waiting).text, c.text);
  // A library video nobody plays is not starting: it plays once selected.
  EXPECT_EQ(tile_status(Background::video("/v.mp4"), std::nullopt, std::nullopt, false).text, "Click to preview");
  // The error is also stronger than "nobody plays it"; otherwise a broken file would invite a
  // click that cannot help.
  EXPECT_EQ(tile_status(Background::video("/v.mp4"), std::string("bad file"), std::nullopt, false).text,
            "Can't open: see help");
}

TEST(TileBadge, FollowsBothPictureModes) {
  const Background a = Background::camera("a|A");
  LiveState live;
  live.outputs[1].background = a;  // left on the stream from before
  EXPECT_EQ(tile_badge(live, a), std::nullopt);  // "Same picture": only output 0 counts
  // From here each output counts for itself: output 0 is the screen and output 1 is the stream.
  // The background left on output 1 now gives the badge.
  live.mirror = false;
  EXPECT_EQ(tile_badge(live, a), "ON STREAM");
  live.outputs[0].pip = a;
  // The source is now the corner picture on the screen and the background on the stream. Being
  // seen on both, in whatever role, makes it "ON AIR".
  live.outputs[0].pip_layout = PipLayout::Corner;
  EXPECT_EQ(tile_badge(live, a), "ON AIR");
  live.outputs[1].background = default_background();
  EXPECT_EQ(tile_badge(live, a), "ON SCREEN");
  // Output 0 now feeds both places, so the source that was "ON SCREEN" a moment ago is "ON AIR"
  // with no change to the output itself.
  live.mirror = true;
  EXPECT_EQ(tile_badge(live, a), "ON AIR");
  // The label is part of the identity: the same device id "a" with another label is another source
  // and gets no badge.
  EXPECT_EQ(tile_badge(live, Background::camera("a|Other label")), std::nullopt);
}

// A video or picture shown as a slide is on air as much as one shown as the background.
TEST(TileBadge, CountsTheSlidesPictureOrVideo) {
  const Background clip = Background::video("/clips/intro.mp4");
  const Background photo = Background::image("/clips/intro.mp4");  // same path, a picture
  LiveState live;
  for (OutputLive& out : live.outputs) {
    out.slide = Slide{SlideKind::Media, "", "", MediaRef::video(clip.text, true, false), "intro.mp4"};
  }
  EXPECT_EQ(tile_badge(live, clip), "ON AIR");
  EXPECT_EQ(tile_badge(live, photo), std::nullopt);
  EXPECT_EQ(tile_badge(live, Background::video("/clips/other.mp4")), std::nullopt);
  live.mirror = false;
  // Only the screen's slide changes, so the video stays on the stream. The two sources share a
  // path, and only their kind keeps the badges from being swapped.
  live.outputs[0].slide = Slide{SlideKind::Media, "", "", MediaRef::image(photo.text), "intro.mp4"};
  EXPECT_EQ(tile_badge(live, clip), "ON STREAM");
  EXPECT_EQ(tile_badge(live, photo), "ON SCREEN");
}

// A source is on air only where an output's layers leave it seen: a full-screen
// picture or video slide covers the corner picture and the background, the
// "Full cover" layout covers the background under text but not the corner.
TEST(TileBadge, OnlyWhatAnOutputReallyShows) {
  const Background desk = Background::camera(kWholeDesktopId);
  const Background photo = Background::image("/m/photo.png");
  const Background clip = Background::video("/m/clip.mp4");
  const Slide text{SlideKind::Scripture, "For God so loved the world", "John 3:16", std::nullopt, "John 3:16"};
  const Slide picture{SlideKind::Media, "", "", MediaRef::image(photo.text), "photo.png"};
  const Slide video{SlideKind::Media, "", "", MediaRef::video(clip.text, true, false), "clip.mp4"};
  // Sets the source and its layout together, because a second source whose layout is Off is not
  // drawn and would earn no badge.
  const auto second = [](OutputLive& out, const Background& source, PipLayout layout) {
    out.pip = source;
    out.pip_layout = layout;
  };
  using Setup = std::function<void(LiveState&)>;
  // Each case starts from "Same picture" (mirror); a setup that clears it writes both outputs.
  struct Case {
    const char* what;
    // Runs on a fresh LiveState, so a case writes only what differs from the defaults and nothing
    // leaks from one case into the next.
    Setup setup;
    Background source;
    // No value means the source is seen nowhere and its tile carries no badge.
    std::optional<std::string> badge;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"corner capture under a slide of text",
       [&](LiveState& l) { second(l.outputs[0], desk, PipLayout::Corner); l.outputs[0].slide = text; }, desk, "ON AIR"},
      {"corner capture under a full-screen picture",
       [&](LiveState& l) { second(l.outputs[0], desk, PipLayout::Corner); l.outputs[0].slide = picture; }, desk, none},
      {"the full-screen picture itself",
       [&](LiveState& l) { second(l.outputs[0], desk, PipLayout::Corner); l.outputs[0].slide = picture; }, photo,
       "ON AIR"},
      {"corner capture under a full-screen video",
       [&](LiveState& l) { second(l.outputs[0], desk, PipLayout::Corner); l.outputs[0].slide = video; }, desk, none},
      {"a media slide with no file still covers it",
       [&](LiveState& l) {
         second(l.outputs[0], desk, PipLayout::Corner);
         // The slide's kind decides the covering, not whether it has a file: the corner picture is
         // hidden although there is nothing to show in its place.
         l.outputs[0].slide = Slide{SlideKind::Media, "", "", std::nullopt, ""};
       },
       desk, none},
      {"clear view takes the full-screen picture away",
       [&](LiveState& l) {
         second(l.outputs[0], desk, PipLayout::Corner);
         l.outputs[0].slide = picture;
         // Clear view drops the slide from the layers, so what it covered counts as seen again.
         // The next case checks the other side: the slide's own picture loses its badge.
         l.outputs[0].clean = true;
       },
       desk, "ON AIR"},
      {"the picture is gone in clear view",
       [&](LiveState& l) { l.outputs[0].slide = picture; l.outputs[0].clean = true; }, photo, none},
      {"background capture behind text",
       [&](LiveState& l) { l.outputs[0].background = desk; l.outputs[0].slide = text; }, desk, "ON AIR"},
      {"background capture under a full-screen video",
       [&](LiveState& l) { l.outputs[0].background = desk; l.outputs[0].slide = video; }, desk, none},
      {"background picture under text in Full cover",
       [&](LiveState& l) {
         l.outputs[0].background = photo;
         l.outputs[0].look.layout = SlideLayout::Cover;
         l.outputs[0].slide = text;
       },
       photo, none},
      {"Full cover with no slide shows the background",
       [&](LiveState& l) { l.outputs[0].background = desk; l.outputs[0].look.layout = SlideLayout::Cover; }, desk,
       "ON AIR"},
      {"corner capture over text in Full cover",
       [&](LiveState& l) {
         second(l.outputs[0], desk, PipLayout::Corner);
         l.outputs[0].look.layout = SlideLayout::Cover;
         l.outputs[0].slide = text;
       },
       desk, "ON AIR"},
      {"side by side keeps the background in its box under Full cover text",
       [&](LiveState& l) {
         l.outputs[0].background = desk;
         // Side by side gives the background a box of its own beside the second source, so Full
         // cover text does not hide it as it does when the background lies behind the text.
         second(l.outputs[0], clip, PipLayout::Side);
         l.outputs[0].look.layout = SlideLayout::Cover;
         l.outputs[0].slide = text;
       },
       desk, "ON AIR"},
      {"side by side under a full-screen picture",
       [&](LiveState& l) { second(l.outputs[0], desk, PipLayout::Side); l.outputs[0].slide = picture; }, desk, none},
      {"a second source placed nowhere is not drawn",
       [&](LiveState& l) { second(l.outputs[0], desk, PipLayout::Off); }, desk, none},
      {"Different pictures: the full-screen picture on the screen only",
       [&](LiveState& l) {
         l.mirror = false;
         for (OutputLive& out : l.outputs) {
           second(out, desk, PipLayout::Corner);
           out.slide = text;
         }
         // Replaces the text on the screen only. The full-screen picture covers the corner there,
         // while the stream still shows it over its text, which leaves "ON STREAM".
         l.outputs[0].slide = picture;
       },
       desk, "ON STREAM"},
      {"Different pictures: the full-screen video on the stream only",
       [&](LiveState& l) {
         l.mirror = false;
         for (OutputLive& out : l.outputs) second(out, desk, PipLayout::Corner);
         l.outputs[1].slide = video;
       },
       desk, "ON SCREEN"},
      {"Different pictures: black on the screen only",
       [&](LiveState& l) {
         l.mirror = false;
         for (OutputLive& out : l.outputs) second(out, desk, PipLayout::Corner);
         // Black hides every layer of its output, the corner picture included, so only the stream
         // still shows the source.
         l.outputs[0].black = true;
       },
       desk, "ON STREAM"},
      {"Same picture: a break screen on the stream only",
       [&](LiveState& l) {
         second(l.outputs[0], desk, PipLayout::Corner);
         // The first flag is the screen and the second the stream. Even under "Same picture" a
         // break can cover one of them, so the badge has to judge the two places apart although
         // both draw from output 0.
         l.brk.place = Where{false, true};
         l.brk.show.visible = true;
       },
       desk, "ON SCREEN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LiveState live;
    c.setup(live);
    EXPECT_EQ(tile_badge(live, c.source), c.badge);
  }
}

// Which frame each tile takes: a tile follows its source whether it is
// selected or not, and a video's tile takes the frames of whichever player
// plays the file, its preview's first.
TEST(TilePictures, EveryTileFollowsWhateverPlaysItsSource) {
  const Background desk = Background::camera(kWholeDesktopId);
  const Background cam = Background::camera("a|A");
  const Background clip = Background::video("/clips/intro.mp4");
  const std::string desk_key = "c:" + std::string(kWholeDesktopId);
  // Two frames of 8 x 8 x 4 = 256 bytes. The check below compares pointers, so it tells which
  // player's frame was taken, not merely that the pixels look alike.
  const auto frame = std::make_shared<const RgbaFrame>(RgbaFrame{8, 8, std::vector<std::uint8_t>(256, 1)});
  const auto other = std::make_shared<const RgbaFrame>(RgbaFrame{8, 8, std::vector<std::uint8_t>(256, 2)});
  struct Case {
    const char* what;
    std::optional<Background> selected;
    // Stands for the players now running: texture key to latest frame. In a video's key the first
    // digit is looping and the second is sound, so "v:01:" plays once with sound and "v:10:" loops
    // silently.
    std::map<std::string, SharedFrame> players;
    // Order counts, since the lists are compared as vectors: the big preview comes first with step
    // 2, then the tile with step 4.
    std::vector<std::pair<std::string, int>> want;  // texture, step
  };
  // Whichever player supplies the frame, a video's texture keeps the "v:10:" name, so the tile has
  // one texture however the file is being played. The last row shows that a selected source gets
  // its tile picture even when the list passed in lacks it.
  const Case cases[] = {
      {"nothing plays", std::nullopt, {}, {}},
      {"the desktop, not selected", std::nullopt, {{desk_key, frame}}, {{desk_key, 4}}},
      {"the desktop, selected: its big preview and its tile", desk, {{desk_key, frame}},
       {{"big:" + desk_key, 2}, {desk_key, 4}}},
      {"a video slide on air (once, with its sound)", std::nullopt, {{"v:01:/clips/intro.mp4", frame}},
       {{"v:10:/clips/intro.mp4", 4}}},
      {"a break's ad (looping, with its sound), selected", clip, {{"v:11:/clips/intro.mp4", frame}},
       {{"big:v:10:/clips/intro.mp4", 2}, {"v:10:/clips/intro.mp4", 4}}},
      {"its preview and a slide both play it: the preview's", std::nullopt,
       {{"v:00:/clips/intro.mp4", other}, {"v:10:/clips/intro.mp4", frame}}, {{"v:10:/clips/intro.mp4", 4}}},
      {"a selected camera that is not listed", cam, {{"c:a|A", frame}}, {{"big:c:a|A", 2}, {"c:a|A", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Answers null for a key nobody plays. A source whose keys all come back null yields no
    // picture, as the first row expects.
    const auto latest = [&](const std::string& key) -> SharedFrame {
      auto it = c.players.find(key);
      return it == c.players.end() ? nullptr : it->second;
    };
    std::vector<std::pair<std::string, int>> got;
    for (const TilePicture& p : tile_pictures({desk, clip}, c.selected, latest)) {
      got.emplace_back(p.texture, p.step);
      EXPECT_EQ(p.frame, frame) << p.texture;
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(TileThumbnail, AveragesBoxesToExactlyTheAskedSize) {
  RgbaFrame p{4, 2, {}};
  // Left half black and white columns, right half red.
  const std::uint8_t px[8][4] = {{0, 0, 0, 9}, {255, 255, 255, 9}, {255, 0, 0, 9}, {255, 0, 0, 9},
                                 {0, 0, 0, 9}, {255, 255, 255, 9}, {255, 0, 0, 9}, {255, 0, 0, 9}};
  for (const auto& q : px) p.pixels.insert(p.pixels.end(), q, q + 4);
  // Each target pixel averages a 2 x 2 box. The left box holds two black and two white pixels: (0
  // + 255 + 0 + 255) / 4 = 127.5, rounded up to 128. The source alpha of 9 is not averaged but
  // replaced by 255.
  const RgbaFrame t = box_thumbnail(p, 2, 1);
  ASSERT_EQ(t.pixels.size(), 8u);
  EXPECT_EQ((std::vector<int>{t.pixels[0], t.pixels[1], t.pixels[2], t.pixels[3]}), (std::vector<int>{128, 128, 128, 255}));
  EXPECT_EQ((std::vector<int>{t.pixels[4], t.pixels[5], t.pixels[6], t.pixels[7]}), (std::vector<int>{255, 0, 0, 255}));
  // Smaller than the thumbnail: stretched, never read out of bounds.
  const RgbaFrame one = box_thumbnail(RgbaFrame{1, 1, {10, 20, 30, 40}}, kThumbnailWidth, kThumbnailHeight);
  EXPECT_EQ(one.width, 640u);
  // The index is the red byte of the last pixel, so this proves that the single source pixel was
  // stretched over the whole 640 x 360 area.
  EXPECT_EQ(one.pixels[640 * 360 * 4 - 4], 10);
  // A short picture comes out black rather than read past its end.
  EXPECT_EQ(box_thumbnail(RgbaFrame{10, 10, {1, 2}}, 4, 4).pixels[0], 0);
}

class TilesTest : public ::testing::Test {
 protected:
  std::unique_ptr<test::SourcesViewApp> make() {
    LaunchArgs args = test::fresh_args();
    args.sources = true;
    return std::make_unique<test::SourcesViewApp>(
        std::make_unique<App>(gui, args, test::sources_env(dir.path(), stand_in)));
  }
  // Puts a 4 x 4 texture in the GUI and in the App's own table under the same name, as if it had
  // been drawn earlier. Both are needed: the release works from the App's table, and the tests
  // look at the GUI.
  void preload(App& app, const std::string& name) {
    const std::vector<std::uint8_t> px(4 * 4 * 4, 200);
    app.preview_textures[name].texture = gui.upload_texture(name, px.data(), 4, 4);
  }
  test::TempDir dir;
  test::FakeGui gui;
  std::shared_ptr<test::CameraStandIn> stand_in = std::make_shared<test::CameraStandIn>();
};

TEST_F(TilesTest, TexturesOfUnlistedOrUndrawnSourcesAreReleased) {
  test::ScopedManualClock clock;
  stand_in->cameras = {{"a|A", "A", 0}, {"b|B", "B", 0}};
  auto view = make();
  App& app = view->app();
  // Three entries are the two cameras and one more that is not a camera; with B unplugged the same
  // count falls to 2. Textures are loaded only after this, so that A and B are already listed and
  // are not released as unknown.
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*view);
    return app.strip_sources.size() == 3;
  }));
  preload(app, "c:a|A");
  preload(app, "c:b|B");
  preload(app, "big:c:x|Gone");  // the big picture of a source no longer selected
  gui.frame(*view);
  EXPECT_EQ(gui.textures.count("big:c:x|Gone"), 0u);
  EXPECT_EQ(app.ui.sources.textures_released, 1u);
  // B unplugged: its texture goes with the next answer.
  {
    std::lock_guard lock(stand_in->mutex);
    stand_in->cameras = {{"a|A", "A", 0}};
  }
  // The clock is manual, so the next look for cameras comes due only when the test moves time on.
  clock->advance_seconds(5.0);
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*view);
    return app.strip_sources.size() == 2;
  }));
  gui.frame(*view);
  EXPECT_EQ(gui.textures.count("c:b|B"), 0u);
  EXPECT_EQ(gui.textures.count("c:a|A"), 1u);
  EXPECT_EQ(app.ui.sources.textures_released, 2u);
  // The view closed: A is not drawn any more and goes after 30 s.
  app.sources_view_open = false;
  // 29 s stays just under the limit and the next 2 s make 31, so the two checks bracket the 30 s
  // without waiting in real time.
  clock->advance_seconds(29.0);
  gui.frame(*view);
  EXPECT_EQ(gui.textures.count("c:a|A"), 1u);
  clock->advance_seconds(2.0);
  gui.frame(*view);
  EXPECT_EQ(gui.textures.count("c:a|A"), 0u);
  EXPECT_EQ(app.ui.sources.textures_released, 3u);
  EXPECT_TRUE(app.preview_textures.empty());
  view->on_exit();
}

TEST_F(TilesTest, PictureThumbnailIsMadeOffTheUiThreadAndShownWithoutAClick) {
  const std::filesystem::path photo = dir.path() / "photo.png";
  // Every byte is 90, so averaging any box gives 90 again and the pixel check below holds wherever
  // the boxes fall. The 3:2 shape also shows that the thumbnail is 640 x 360 whatever the
  // picture's proportions.
  WindowPicture big{1200, 800, std::vector<std::uint8_t>(1200 * 800 * 4, 90)};
  ASSERT_EQ(write_window_picture(photo, big), "");
  auto view = make();
  App& app = view->app();
  app.library.media.push_back(MediaFile{photo.string(), MediaKind::Image});
  app.library.media.push_back(MediaFile{"/m/song.mp3", MediaKind::Audio});
  gui.frame(*view);
  // The tile is there in the first frame, without waiting for its thumbnail. Audio in the same
  // library gets no tile.
  EXPECT_TRUE(test::drawn(gui, "tile:photo.png"));
  EXPECT_FALSE(test::drawn(gui, "tile:song.mp3"));
  const std::string name = "img:" + photo.string();
  // Frames must go on being drawn while waiting, because the finished thumbnail reaches the GUI
  // through a frame.
  ASSERT_TRUE(test::eventually([&] {
    gui.frame(*view);
    return gui.textures.count(name) > 0;
  }));
  EXPECT_EQ(gui.textures[name].width, 640u);
  EXPECT_EQ(gui.textures[name].height, 360u);
  EXPECT_EQ(gui.textures[name].pixels[0], 90);
  // Further frames would raise the upload count if the thumbnail were made or sent again on each
  // draw.
  for (int i = 0; i < 3; ++i) gui.frame(*view);
  EXPECT_EQ(gui.textures[name].uploads, 1);  // made once
  view->on_exit();
}

TEST_F(TilesTest, BigPreviewFallsBackToTheListTexture) {
  stand_in->cameras = {{"a|A", "A", 0}};
  auto view = make();
  App& app = view->app();
  // Only the list tile's texture is loaded and none under "big:c:a|A", which forces the big
  // preview to fall back.
  preload(app, "c:a|A");
  app.selected_source = Background::camera("a|A");
  gui.frame(*view);
  // Drawn by the big preview under the list tile's name: it is kept.
  gui.frame(*view);
  // A texture counts as in use under the name it was drawn with. Had the preview's fallback not
  // marked the list name, the release pass could have dropped the texture while it was on show.
  EXPECT_EQ(gui.textures.count("c:a|A"), 1u);
  EXPECT_TRUE(test::drawn(gui, "preview:A"));
  view->on_exit();
}

}  // namespace
}  // namespace vesperine
