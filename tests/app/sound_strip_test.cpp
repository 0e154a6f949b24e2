// The sound strip's pills: state, hover text, label, width and meter, and what a
// click on the Media pill changes.
#include <gtest/gtest.h>

#include <cmath>

#include "app/widgets/sound_strip.h"

namespace vesperine {
namespace {

// The rows go from the strongest condition to the weakest. Not listening wins over a break mute,
// the break mute over mic_on, and the level only picks the hover text once the pill is Active.
TEST(SoundStrip, MicPillStateInOrder) {
  struct Case {
    bool listening, break_mute, mic_on;
    float level;
    PillState state;
    const char* hover_start;
  };
  // Amplitudes of about 0.00355 and 0.00282, one decibel either side of -50 dB, where the hover
  // text changes to say no sound is coming in.
  const float minus49 = std::pow(10.0f, -49.0f / 20.0f), minus51 = std::pow(10.0f, -51.0f / 20.0f);
  const Case cases[] = {
      {false, true, false, 0.5f, PillState::Inactive, "The microphone isn't listening"},
      {true, true, true, 0.5f, PillState::Muted, "Muted for the break"},
      {true, false, false, 0.5f, PillState::Muted, "Muted on the stream and recording. Click to unmute."},
      {true, false, true, 0.5f, PillState::Active, "On the stream and recording. Click to mute."},
      {true, false, true, minus49, PillState::Active, "On the stream and recording. Click to mute."},
      {true, false, true, minus51, PillState::Active, "On the stream, but no sound is coming in."},
      {true, false, true, 0.0001f, PillState::Active, "On the stream, but no sound is coming in."},
  };
  for (const Case& c : cases) {
    const PillChoice p = mic_pill_choice(c.listening, c.break_mute, c.mic_on, c.level);
    EXPECT_EQ(p.state, c.state) << c.hover_start;
    // rfind from position 0 can match only at the start, so this is a prefix check and the hover
    // text may go on after hover_start.
    EXPECT_EQ(std::string(p.hover).rfind(c.hover_start, 0), 0u) << p.hover;
  }
}

TEST(SoundStrip, MediaPillClicksTurnBothStreamRoutesTogether) {
  Controls c;
  // A mixed start tells switching together from flipping each route: flipping would leave music
  // off and media on, while the test wants both off. One route on is enough for Active.
  c.music_stream = true;
  c.media_stream = false;
  c.music_room = false;
  EXPECT_EQ(media_pill_choice(c.music_stream, c.media_stream).state, PillState::Active);
  toggle_media_routes(c);
  EXPECT_FALSE(c.music_stream);
  EXPECT_FALSE(c.media_stream);
  EXPECT_EQ(media_pill_choice(c.music_stream, c.media_stream).state, PillState::Muted);
  toggle_media_routes(c);
  EXPECT_TRUE(c.music_stream);
  EXPECT_TRUE(c.media_stream);
  EXPECT_FALSE(c.music_room);  // the room routes are never touched
  EXPECT_TRUE(c.media_room);
}

TEST(SoundStrip, PillLabelsWidthsAndColours) {
  EXPECT_EQ(pill_label(PillState::Inactive, "Microphone", "Mic", false), "Microphone off");
  EXPECT_EQ(pill_label(PillState::Inactive, "Microphone", "Mic", true), "Mic off");
  EXPECT_EQ(pill_label(PillState::Muted, "Microphone", "Mic", false), "Microphone muted");
  EXPECT_EQ(pill_label(PillState::Active, "Music & video", "Media", true), "Media");
  // Text 77 wide gives 97, 20 more than the text; 50 would then give only 70, so the 96 here is a
  // minimum width.
  EXPECT_EQ(pill_width(50.0f, false), 96.0f);
  EXPECT_EQ(pill_width(77.0f, false), 97.0f);
  EXPECT_EQ(pill_width(30.0f, true), 60.0f);
  EXPECT_EQ(pill_text_colour(PillState::Inactive).r, 224);
  EXPECT_EQ(pill_fill_colour(PillState::Muted, false).r, 92);
  EXPECT_EQ(pill_fill_colour(PillState::Active, true).r, 60);
  EXPECT_EQ(pill_fill_colour(PillState::Active, false).r, 45);
  EXPECT_EQ(sound_strip_caption(true), "ON-AIR SOUND");
  EXPECT_EQ(sound_strip_caption(false), "STREAM SOUND");
}

// The filled share runs linearly in decibels from -60 to 0, so 0.5 (about -6 dB) fills 54/60 =
// 0.90 and 0.1 (-20 dB) fills 40/60. The colour also depends on the level while Active.
TEST(SoundStrip, PillMeterIsGreyUnlessActive) {
  const MeterFill full = pill_meter_fill(PillState::Active, 1.0f);
  EXPECT_EQ(full.colour.r, 229);
  EXPECT_FLOAT_EQ(full.fraction, 1.0f);
  const MeterFill half = pill_meter_fill(PillState::Active, 0.5f);
  EXPECT_EQ(half.colour.r, 224);
  EXPECT_NEAR(half.fraction, 0.90f, 0.01f);
  const MeterFill tenth = pill_meter_fill(PillState::Active, 0.1f);
  EXPECT_EQ(tenth.colour.g, 214);
  EXPECT_NEAR(tenth.fraction, 2.0f / 3.0f, 0.01f);
  const MeterFill off = pill_meter_fill(PillState::Inactive, 1.0f);
  EXPECT_EQ(off.colour.r, 90);
  EXPECT_EQ(pill_meter_fill(PillState::Muted, 0.5f).colour.r, 90);
}

}  // namespace
}  // namespace vesperine

namespace vesperine {
namespace {

TEST(SoundStrip, MetersAskForRepaintsOnlyWhileTheyShowSound) {
  Meters m;
  EXPECT_FALSE(meters_showing_sound(m));
  m.stream = 0.5f;  // the bus meters are not shown in the strip
  m.room = 0.5f;
  EXPECT_FALSE(meters_showing_sound(m));
  // 20 * log10(0.0009) is about -60.9 dB.
  m.mic = 0.0009f;  // below -60 dB: an empty meter
  EXPECT_FALSE(meters_showing_sound(m));
  // A fresh Meters for each field leaves the other levels at their defaults, so each of the three
  // has to trigger the repaint alone; 0.01 is -40 dB, well above the floor.
  for (float Meters::*level : {&Meters::mic, &Meters::music, &Meters::media}) {
    Meters one;
    one.*level = 0.01f;
    EXPECT_TRUE(meters_showing_sound(one));
  }
}

}  // namespace
}  // namespace vesperine
