// What the top bar shows: time on air, the live, recording, break, library and
// projector buttons, the compact form and the room left for the sound area.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/top_bar.h"

namespace vesperine {
namespace {

// Fractions of a second are cut off rather than rounded, so 3599.9 still reads 59:59. Negative and
// NaN inputs both read 00:00, and the hour is not padded to two digits.
TEST(TopBarTexts, TimeOnAirIsWholeSecondsWithHoursFromOneHourOn) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "00:00"},       {-3.0, "00:00"},        {0.999, "00:00"},   {425.0, "07:05"},
      {3599.9, "59:59"},    {3600.0, "1:00:00"},    {3723.0, "1:02:03"}, {36000.0 + 59.0, "10:00:59"},
      {std::nan(""), "00:00"},
  };
  for (const auto& [s, text] : cases) EXPECT_EQ(time_on_air_text(s), text) << s;
}

// Times here are seconds on one clock, with the current time passed in, so no test clock is
// needed.
TEST(TopBarTexts, SessionTimeLeavesPausedTimeOut) {
  StreamStatus s;
  s.started = 100s;
  // Ran 2 min, paused for 30 s so far: still 02:00 during the pause.
  s.paused_at = duration_of_seconds(220.0);
  // While paused, time is counted to paused_at and not to now: 220 - 100 = 120 s, although now is
  // 250.
  EXPECT_EQ(session_time_text(s, 250.0), "02:00");
  EXPECT_EQ(rec_label_text(s, 250.0), "● REC 02:00");
  // Resumed: the pause joins the total and the time continues from 02:00.
  s.paused_at.reset();
  s.paused_total = duration_of_seconds(30.0);
  // 255 - 100 - 30 = 125 s. Clearing paused_at without adding the 30 s to paused_total would make
  // the time jump ahead by the length of the pause.
  EXPECT_EQ(session_time_text(s, 255.0), "02:05");
  // On air 59:59, then one second later.
  StreamStatus live;
  live.phase = StreamPhase::Live;
  // No start time is set, so the time on air equals the now passed in, and 3599.5 is cut to 59:59.
  EXPECT_EQ(live_button_look(live, 1, false, 3599.5).text, "END LIVE  59:59");
  EXPECT_EQ(live_button_look(live, 1, false, 3600.0).text, "END LIVE  1:00:00");
  EXPECT_EQ(rec_label_colour(true).r, 224);
  EXPECT_EQ(rec_label_colour(false).r, 229);
}

TEST(TopBarTexts, LiveButtonByDestinationsSessionAndWidth) {
  struct Case {
    std::optional<StreamPhase> phase;
    std::size_t destinations;
    bool compact;
    const char* text;
    float min_width;
    bool ends_live;
  };
  // The destination count appears only from two on, and only without a session. A failed session
  // still offers END LIVE, and the compact form drops the minimum width to 0.
  const Case cases[] = {
      {std::nullopt, 0, false, "GO LIVE", 128.0f, false},
      {std::nullopt, 1, false, "GO LIVE", 128.0f, false},
      {std::nullopt, 3, false, "GO LIVE (3)", 128.0f, false},
      {std::nullopt, 2, true, "GO LIVE (2)", 0.0f, false},
      {StreamPhase::Starting, 1, false, "CONNECTING…", 150.0f, true},
      {StreamPhase::Live, 1, true, "END LIVE  00:05", 0.0f, true},
      {StreamPhase::Failed, 1, false, "END LIVE  00:05", 150.0f, true},
  };
  for (const Case& c : cases) {
    // Stays empty for rows without a phase, which is how the button is told that there is no
    // session.
    std::optional<StreamStatus> live;
    if (c.phase) {
      live.emplace();
      live->phase = *c.phase;
    }
    const LiveButtonLook look = live_button_look(live, c.destinations, c.compact, 5.2);
    EXPECT_EQ(look.text, c.text);
    EXPECT_EQ(look.min_width, c.min_width) << c.text;
    EXPECT_EQ(look.ends_live, c.ends_live) << c.text;
    EXPECT_EQ(look.fill.g, c.phase ? 72 : 46) << c.text;  // red while live, deep red to go live
  }
}

TEST(TopBarTexts, BreakButtonCountsUpToTheNextSecondAndNeverFoldsHours) {
  struct Case {
    bool visible;
    std::optional<double> ends_at;
    double now;
    bool compact;
    const char* text;
  };
  // The remaining time is rounded up: 11.5 - 10.0 = 1.5 s reads 00:02, while exactly 60 s stays
  // 01:00. At zero or past the end the text is "Starting now", and a break without an end time
  // shows no countdown.
  const Case cases[] = {
      {false, std::nullopt, 0.0, false, "☕ START BREAK"},
      {false, std::nullopt, 0.0, true, "☕ BREAK"},
      {true, std::nullopt, 0.0, false, "END BREAK"},
      {true, 11.5, 10.0, false, "END BREAK  00:02"},
      {true, 10.0, 10.0, false, "END BREAK  Starting now"},
      {true, 10.0, 30.0, true, "END BREAK  Starting now"},
      {true, 4500.0, 0.0, false, "END BREAK  75:00"},
      {true, 60.0, 0.0, false, "END BREAK  01:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(break_button_text(c.visible, c.ends_at, c.now, c.compact), c.text);
}

TEST(TopBarTexts, CompactFormUsesShortLabels) {
  // The limit itself belongs to the full form: 1440 points is already wide enough.
  EXPECT_TRUE(top_bar_compact(1439.9f));
  EXPECT_FALSE(top_bar_compact(1440.0f));
  EXPECT_EQ(record_button_text(false), "● RECORD");
  EXPECT_EQ(record_button_text(true), "● REC");
  EXPECT_EQ(pause_button_text(false), "❚❚ PAUSE");
  EXPECT_EQ(pause_button_text(true), "▶ RESUME");
  EXPECT_EQ(library_button_text(true, false), "Hide library");
  EXPECT_EQ(library_button_text(false, false), "Show library");
  EXPECT_EQ(library_button_text(false, true), "Library");
  EXPECT_EQ(projector_button_text(false, false), "Open projector");
  EXPECT_EQ(projector_button_text(true, false), "Close projector");
  EXPECT_EQ(projector_button_text(false, true), "Projector");
  EXPECT_EQ(projector_button_text(true, true), "Close proj.");
}

TEST(TopBarTexts, SoundAreaNeedsMoreThan120PointsAndIsNarrowBelow235) {
  // room = available - live controls - 12
  EXPECT_EQ(sound_area_narrow(882.0f, 750.0f), std::nullopt);  // exactly 120
  EXPECT_EQ(sound_area_narrow(883.0f, 750.0f), std::optional<bool>(true));
  EXPECT_EQ(sound_area_narrow(996.9f, 750.0f), std::optional<bool>(true));
  // 997 - 750 - 12 = 235, the first width that is no longer narrow; 996.9 leaves 234.9.
  EXPECT_EQ(sound_area_narrow(997.0f, 750.0f), std::optional<bool>(false));
  // Here the room is negative (100 - 750 - 12 = -662), which gives no sound area, just as too
  // little room does.
  EXPECT_EQ(sound_area_narrow(100.0f, 750.0f), std::nullopt);
}

}  // namespace
}  // namespace vesperine
