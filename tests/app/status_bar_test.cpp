// What the status bar writes: FFmpeg's version, picture size and speed, the live
// session's line and a media error cut at 90 characters; and how the row shares
// its width when there is more to say than fits.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_support.h"
#include "engine/operations.h"
#include "model/text_util.h"
#include "platform/clock.h"
#include "shell/status_bar.h"

namespace vesperine {
namespace {

TEST(StatusBarTexts, FfmpegVersionIsTheThirdWord) {
  EXPECT_EQ(ffmpeg_ready_text("ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024"),
            "FFmpeg ready (5.1.6-0+deb12u1)");
  EXPECT_EQ(ffmpeg_ready_text("ffmpeg version"), "FFmpeg ready ()");
  EXPECT_EQ(ffmpeg_ready_text(""), "FFmpeg ready ()");
  EXPECT_EQ(ffmpeg_ready_text("  ffmpeg\tversion   7.1  "), "FFmpeg ready (7.1)");
}

TEST(StatusBarTexts, PictureSizeAndRenderSpeed) {
  EXPECT_EQ(picture_stats_text(1280, 720, 30.0f, 4.2f), "1280×720 · 30 fps · draw 4.2 ms");
  EXPECT_EQ(picture_stats_text(1920, 1080, 29.6f, 0.04f), "1920×1080 · 30 fps · draw 0.0 ms");
}

// The shown render time moves only by a visible amount: a tenth, and at least 0.2 ms.
TEST(StatusBarTexts, TheDrawFigureFollowsOnlyVisibleChanges) {
  struct Case {
    std::optional<float> shown;
    float measured, result;
  };
  const Case cases[] = {
      {std::nullopt, 3.0f, 3.0f}, {3.0f, 3.2f, 3.0f},   {3.0f, 2.8f, 3.0f},  {3.0f, 3.31f, 3.31f},
      {3.0f, 2.69f, 2.69f},       {0.5f, 0.65f, 0.5f},  {0.5f, 0.71f, 0.71f}, {0.0f, 0.19f, 0.0f},
      {20.0f, 21.9f, 20.0f},      {20.0f, 22.1f, 22.1f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(steady_draw_ms(c.shown, c.measured), c.result) << c.shown.value_or(-1.0f) << " " << c.measured;
  }
}

TEST(StatusBarTexts, LiveSessionLine) {
  const std::vector<std::string> names = {"YouTube", "Facebook"};
  struct Case {
    float bitrate, speed;
    std::uint64_t losses;
    std::vector<std::uint64_t> lost;
    const char* text;
    bool amber;
    std::vector<std::uint64_t> unverified = {};
    double left_out_s = 0.0;
  };
  const Case cases[] = {
      {4480.4f, 1.0f, 0, {}, "Live on YouTube · 4480 kbps · 1.00x", false},
      {0.0f, 0.0f, 0, {}, "Live on YouTube", false},  // Starting: no bitrate or speed reported yet
      {2500.0f, 0.987f, 7, {}, "Live on YouTube · 2500 kbps · 0.99x · 7 dropped", false},
      {2500.0f, 1.0f, 0, {1}, "Live on YouTube · 2500 kbps · 1.00x · lost: Facebook", true},
      {2500.0f, 1.0f, 0, {0, 1}, "Live on YouTube · 2500 kbps · 1.00x · lost: YouTube, Facebook", true},
      // Output numbers beyond the list name nobody: the line stays grey.
      {2500.0f, 1.0f, 0, {2, 9}, "Live on YouTube · 2500 kbps · 1.00x", false},
      // A refused server certificate is said for the one it refused.
      {2500.0f, 1.0f, 0, {0, 1},
       "Live on YouTube · 2500 kbps · 1.00x · lost: YouTube, Facebook (certificate not verified)", true, {1}},
      // Time left out to stay live, in whole seconds once it is one.
      {2500.0f, 0.61f, 3, {}, "Live on YouTube · 2500 kbps · 0.61x · 3 dropped · 12 s left out to stay live", false, {},
       12.7},
      {2500.0f, 0.95f, 0, {}, "Live on YouTube · 2500 kbps · 0.95x", false, {}, 0.4},
  };
  for (const Case& c : cases) {
    StreamStatus s;
    s.bitrate_kbps = c.bitrate;
    s.speed = c.speed;
    s.lost = c.lost;
    s.unverified = c.unverified;
    const SessionLine line = live_session_line("Live on YouTube", s, names, c.losses, c.left_out_s);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.amber, c.amber) << c.text;
  }
}

// How far a stopped recording's FFmpeg has got: its output time against the
// stream time at the stop (never past it), and a long stillness said in seconds.
TEST(StatusBarTexts, SavingTheRecordingSaysHowFarItIs) {
  const struct {
    RecordingSaving saving;
    const char* text;
  } cases[] = {
      {{}, "Saving the recording…"},
      {{12.7, 20.0, 0.5}, "Saving the recording… 00:12 of 00:20"},
      {{20.4, 20.0, std::nullopt}, "Saving the recording… 00:20 of 00:20"},
      {{3725.0, std::nullopt, 9.9}, "Saving the recording… 1:02:05"},
      {{12.0, 20.0, 35.6}, "Saving the recording… 00:12 of 00:20 · FFmpeg has done nothing for 35 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(saving_recording_text(c.saving), c.text);
}

TEST(StatusBarTexts, MediaErrorIsCutAtNinetyCharactersNeverInsideOne) {
  EXPECT_EQ(media_error_text("Camera is busy"), "Media: Camera is busy");
  const std::string ascii(120, 'a');
  EXPECT_EQ(media_error_text(ascii), "Media: " + std::string(90, 'a'));
  // 89 ASCII letters and then two-byte and three-byte characters: the 90th is whole.
  const std::string mixed = std::string(89, 'x') + "é€ü";
  EXPECT_EQ(media_error_text(mixed), "Media: " + std::string(89, 'x') + "é");
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += "€";
  const std::string cut = media_error_text(euros);
  EXPECT_EQ(cut.size(), 7u + 90u * 3u);
  // Broken bytes never leave invalid UTF-8 behind.
  const std::string broken = std::string(88, 'x') + "\xE2\x82" + "yz";
  EXPECT_TRUE(is_valid_utf8(media_error_text(broken)));
}

// ---- The row in the main window ----

// The App headless at a window size, with FFmpeg found, drawing its status bar.
class StatusBarRow : public ::testing::Test {
 protected:
  std::unique_ptr<App> make(float width, float height) {
    ImGui::GetIO().DisplaySize = ImVec2(width, height);
    auto app = std::make_unique<App>(gui, test::fresh_args(), test::quiet_env(dir.path()));
    app->ffmpeg = FfmpegInfo{"/usr/bin/ffmpeg",
                             "ffmpeg version 6.1.1-3ubuntu5 Copyright (c) 2000-2023 the FFmpeg developers",
                             {"libx264"}, true, true};
    return app;
  }

  // An hour live on three destinations, with time left out to stay live.
  std::shared_ptr<EncoderSession> go_live_long(App& app) {
    auto live = test::standing_session(StreamPhase::Live, "", {"YouTube", "Facebook", "Church SRT"});
    live->label = "Live on YouTube, Facebook, Church SRT";
    live->status->value.started = clock_now() - 3725s;
    live->status->value.out_time = duration_of_seconds(3724.0);
    live->status->value.out_time_at = clock_now();
    live->status->value.bitrate_kbps = 6000.0f;
    live->status->value.speed = 0.99f;
    live->feed->timeline.output_moved(Nanoseconds(1), true);
    live->left_out_ns->store(127'000'000'000);
    app.live_session = live;
    set_live_flag(*app.engine);
    return live;
  }

  // The status bar's items of the last frame, left to right.
  std::vector<ProbedItem> row() const {
    std::vector<ProbedItem> items;
    for (const ProbedItem& item : gui.probe.items)
      if (item.window.rfind("status", 0) == 0) items.push_back(item);
    std::sort(items.begin(), items.end(), [](const ProbedItem& a, const ProbedItem& b) { return a.min.x < b.min.x; });
    return items;
  }

  // Nothing in the row is cut by the bar's edge (10 points in from the
  // window's) or runs into the item before it.
  void expect_row_whole(float width) const {
    const std::vector<ProbedItem> items = row();
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_LE(items[i].max.x, width - 10.0f) << items[i].label;
      if (i > 0) {
        EXPECT_GE(items[i].min.x, items[i - 1].max.x + 4.0f) << items[i - 1].label << " | " << items[i].label;
      }
    }
  }

  test::TempDir dir;
  test::FakeGui gui;
};

constexpr const char* kLongLiveLine =
    "Live on YouTube, Facebook, Church SRT · 6000 kbps · 0.99x · 37 dropped · 127 s left out to stay live · lost: "
    "Church SRT";

// The key hint is what the row does without first: drawn at the right end
// where it fits whole, left out where the texts before it need the room.
TEST_F(StatusBarRow, KeyHintShowsOnlyWhereItFitsWhole) {
  struct Case {
    float width, height;
    bool live, recording;
    bool hint;
  };
  const Case cases[] = {
      {1600, 940, false, false, true},
      {1600, 940, true, true, true},
      {1180, 720, true, false, true},
      {1180, 720, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " live " << c.live << " recording " << c.recording);
    test::ScopedManualClock clock;
    clock->set_seconds(5000.0);
    auto app = make(c.width, c.height);
    std::shared_ptr<EncoderSession> live, rec;
    if (c.live) {
      live = go_live_long(*app);
      live->status->value.lost = {2};
      live->losses->lose(37, LossCause::Computer);
    }
    if (c.recording) {
      rec = test::standing_session(StreamPhase::Live, "", {}, dir.path() / "Service.mp4");
      rec->status->value.out_time = duration_of_seconds(3699.0);
      rec->feed->timeline.output_moved(Nanoseconds(1), true);
      rec->losses->lose(12, LossCause::Computer);
      app->recording_session = rec;
    }
    gui.frame(*app);
    if (c.live) {
      EXPECT_NE(gui.probe.find_in("status", kLongLiveLine), nullptr) << "whole where it fits";
    }
    if (c.recording) {
      EXPECT_NE(gui.probe.find_in("status", "Recording · 12 dropped"), nullptr);
    }
    const ProbedItem* hint = gui.probe.find_in("status", kKeyHintsText);
    EXPECT_EQ(hint != nullptr, c.hint);
    if (hint) {
      EXPECT_FLOAT_EQ(hint->max.x, c.width - 10.0f) << "at the right end";
    }
    expect_row_whole(c.width);
    app->live_session.reset();
    app->recording_session.reset();
  }
}

// At the narrowest window, a warning beside a long live line is read whole:
// the live line gets the room the warning leaves, ends in "…" at a character,
// and shows whole when pointed at.
TEST_F(StatusBarRow, TheWarningIsWholeAndTheLiveLineGivesWay) {
  test::ScopedManualClock clock;
  clock->set_seconds(5000.0);
  auto app = make(1180, 720);
  auto live = go_live_long(*app);
  gui.frame(*app);
  // Church SRT holds the stream up and is dropped.
  live->losses->lose(37, LossCause::Held);
  live->status->value.lost = {2};
  clock->advance_seconds(0.1);
  gui.frame(*app);
  const std::string warning = held_by_destination_text({"Church SRT"});
  ASSERT_EQ(app->frame.encoder_warning, warning);
  EXPECT_NE(gui.probe.find_in("status", warning), nullptr) << testing::PrintToString(gui.probe.labels());
  expect_row_whole(1180);

  const auto shown = std::find_if(gui.probe.items.begin(), gui.probe.items.end(), [](const ProbedItem& item) {
    return item.window.rfind("status", 0) == 0 && item.label.rfind("Live on YouTube", 0) == 0;
  });
  ASSERT_NE(shown, gui.probe.items.end()) << testing::PrintToString(gui.probe.labels());
  const std::string cut = shown->label;
  constexpr std::string_view kEllipsis = "…";
  ASSERT_TRUE(cut.ends_with(kEllipsis)) << cut;
  EXPECT_TRUE(is_valid_utf8(cut)) << cut;
  const std::string_view kept = std::string_view(cut).substr(0, cut.size() - kEllipsis.size());
  EXPECT_TRUE(std::string_view(kLongLiveLine).starts_with(kept)) << cut;
  EXPECT_LT(kept.size(), std::string_view(kLongLiveLine).size());

  EXPECT_EQ(gui.probe.find(kLongLiveLine), nullptr) << "whole only on hover";
  TestInput hover;
  hover.mouse_pos = shown->centre();
  gui.queue_test_input({hover, hover});
  gui.run_input(*app);
  EXPECT_NE(gui.probe.find_in("##Tooltip_00", kLongLiveLine), nullptr) << testing::PrintToString(gui.probe.labels());
  app->live_session.reset();
}

}  // namespace
}  // namespace vesperine
