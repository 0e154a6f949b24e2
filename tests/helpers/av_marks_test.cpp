// The tests' own judge of picture and sound in step: the flash and beep clip,
// read back from the files a stream or a recording would be.
#include "support/av_marks.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/text_path.h"
#include "support/test_env.h"

namespace vesperine::test {
namespace {

TEST(AvMarks, FindsTheClipsFlashesAndBeepsAndJudgesThemInStepOnlyWhenTheyAre) {
  if (!probed_ffmpeg()) {
    ASSERT_FALSE(ffmpeg_named_by_environment()) << ffmpeg_program() << " does not run";
    GTEST_SKIP() << "no ffmpeg";
  }
  TempDir dir;
  const std::filesystem::path clip = make_flash_beep_clip(dir.path(), 9.0);
  ASSERT_FALSE(clip.empty());
  const std::string ffmpeg = utf8_of(ffmpeg_program());
  struct Case {
    const char* name;
    std::vector<std::string> remake;  // ffmpeg's arguments between the clip and the new file; none: the clip
    double sound_later_s;
  };
  const Case cases[] = {
      {"clip.mp4", {}, 0.0},
      // As the receiver writes what arrives.
      {"received.flv", {"-i", utf8_of(clip), "-c", "copy", "-f", "flv"}, 0.0},
      {"sound-late.mp4", {"-i", utf8_of(clip), "-itsoffset", "0.3", "-i", utf8_of(clip), "-map", "0:v", "-map", "1:a",
                          "-c", "copy"}, 0.3},
      {"sound-early.flv", {"-itsoffset", "0.3", "-i", utf8_of(clip), "-i", utf8_of(clip), "-map", "0:v", "-map", "1:a",
                           "-c", "copy", "-f", "flv"}, -0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path file = clip;
    if (!c.remake.empty()) {
      file = dir.path() / c.name;
      std::vector<std::string> argv = {ffmpeg, "-hide_banner", "-v", "error", "-y"};
      argv.insert(argv.end(), c.remake.begin(), c.remake.end());
      argv.push_back(utf8_of(file));
      const RunResult r = run_with_timeout(argv, false, true, 60000);
      ASSERT_TRUE(r.success()) << r.err;
    }
    const AvMarks marks = find_av_marks(file);
    ASSERT_TRUE(marks.error.empty()) << marks.error;
    // A picture is 1/30 s, a sound window 10 ms, and AAC's start may move the
    // sound by one of its 1024-sample blocks.
    const double picture_later_s = c.sound_later_s < 0 ? -c.sound_later_s : 0.0;
    const double sound_later_s = c.sound_later_s > 0 ? c.sound_later_s : 0.0;
    ASSERT_EQ(marks.flashes_s.size(), 4u) << ::testing::PrintToString(marks.flashes_s);
    ASSERT_EQ(marks.beeps_s.size(), 4u) << ::testing::PrintToString(marks.beeps_s);
    // Each beep carries its mark's number, whatever the file went through.
    EXPECT_EQ(marks.beep_numbers, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(marks.flash_shades, (std::vector<int>{0, 1, 2, 0}));
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(marks.flashes_s[i], 1.0 + 2 * i + picture_later_s, 0.035) << i;
      EXPECT_NEAR(marks.beeps_s[i], 1.0 + 2 * i + sound_later_s, 0.035) << i;
    }
    const AvPairing p = pair_av_marks(marks);
    if (c.sound_later_s == 0.0) {
      EXPECT_EQ(p.pairs, 4) << p.describe();
      EXPECT_EQ(p.flashes_alone + p.beeps_alone, 0) << p.describe();
      EXPECT_LT(p.worst_offset_s, 0.05) << p.describe();
    } else {
      EXPECT_EQ(p.pairs, 0) << p.describe();
      EXPECT_EQ(p.flashes_alone, 4) << p.describe();
      EXPECT_EQ(p.beeps_alone, 4) << p.describe();
      EXPECT_NEAR(p.worst_offset_s, 0.3, 0.05) << p.describe();
      // Looser, the same file is in step.
      EXPECT_EQ(pair_av_marks(marks, 0.4).pairs, 4);
    }
  }
}

// A minute and a half of marks, each told apart from every other by its
// beep's pitch after coding, as a stream's sound mixed with a microphone's
// tone, and its flash's shade read.
TEST(AvMarks, EveryMarkOfTheClipCarriesItsOwnNumber) {
  if (!probed_ffmpeg()) {
    ASSERT_FALSE(ffmpeg_named_by_environment()) << ffmpeg_program() << " does not run";
    GTEST_SKIP() << "no ffmpeg";
  }
  TempDir dir;
  const std::filesystem::path clip = make_flash_beep_clip(dir.path(), 2.0 * kAvMarkNumbers + 1.0);
  ASSERT_FALSE(clip.empty());
  const std::filesystem::path mixed = dir.path() / "mixed.flv";
  const RunResult r = run_with_timeout(
      {utf8_of(ffmpeg_program()), "-hide_banner", "-v", "error", "-y", "-i", utf8_of(clip), "-f", "lavfi", "-i",
       "sine=f=440:r=48000", "-filter_complex", "[0:a][1:a]amix=inputs=2:duration=first[a]", "-map", "0:v", "-map",
       "[a]", "-c:v", "copy", "-c:a", "aac", "-b:a", "160k", "-f", "flv", utf8_of(mixed)},
      false, true, 120000);
  ASSERT_TRUE(r.success()) << r.err;
  const AvMarks marks = find_av_marks(mixed);
  ASSERT_TRUE(marks.error.empty()) << marks.error;
  std::vector<int> numbers(kAvMarkNumbers), shades(kAvMarkNumbers);
  for (int n = 0; n < kAvMarkNumbers; ++n) {
    numbers[n] = n;
    shades[n] = n % kFlashShades;
  }
  EXPECT_EQ(marks.beep_numbers, numbers) << ::testing::PrintToString(marks.beeps_s);
  EXPECT_EQ(marks.flash_shades, shades) << ::testing::PrintToString(marks.flashes_s);
}

// Pairing alone, on marks as a stream that left things out would show them.
TEST(AvMarks, PairsEachFlashWithItsNearestBeepAndCountsTheRestAlone) {
  struct Case {
    const char* what;
    AvMarks marks;
    int pairs, flashes_alone, beeps_alone;
    double worst_s;
  };
  const Case cases[] = {
      {"nothing", {}, 0, 0, 0, 0.0},
      {"in step", {{1.0, 3.0, 5.0}, {1.02, 2.97, 5.0}}, 3, 0, 0, 0.03},
      {"a beep left out", {{1.0, 3.0, 5.0}, {1.0, 5.05}}, 2, 1, 0, 0.05},
      {"a flash left out", {{1.0, 5.0}, {1.0, 3.0, 5.0}}, 2, 0, 1, 0.0},
      {"one out of step", {{1.0, 3.0, 5.0}, {1.0, 3.2, 5.0}}, 2, 1, 1, 0.2},
      {"beeps far from any flash", {{1.0}, {2.5, 4.0}}, 0, 1, 2, 0.0},
  };
  for (const Case& c : cases) {
    const AvPairing p = pair_av_marks(c.marks);
    EXPECT_EQ(p.pairs, c.pairs) << c.what << ": " << p.describe();
    EXPECT_EQ(p.flashes_alone, c.flashes_alone) << c.what << ": " << p.describe();
    EXPECT_EQ(p.beeps_alone, c.beeps_alone) << c.what << ": " << p.describe();
    EXPECT_NEAR(p.worst_offset_s, c.worst_s, 1e-9) << c.what << ": " << p.describe();
  }
  // Each beep 1.05 s after its flash, nearer the next flash: with their
  // numbers read, each flash still finds its own beep.
  AvMarks far;
  far.flashes_s = {1.0, 3.0, 5.0};
  far.flash_shades = {0, 1, 2};
  far.beeps_s = {2.05, 4.05, 6.05};
  far.beep_numbers = {0, 1, 2};
  const AvPairing p = pair_av_marks(far, 1.5);
  EXPECT_EQ(p.pairs, 3) << p.describe();
  EXPECT_EQ(p.numbers, (std::vector<int>{0, 1, 2})) << p.describe();
  EXPECT_NEAR(p.worst_offset_s, 1.05, 1e-9) << p.describe();
}

// A flash given up with the pictures before it shows late by up to its gap:
// that is no shift. A beep that moves part way through is.
TEST(AvMarks, TheLeadThatFitsEveryPairAllowsForPicturesGivenUp) {
  const struct Case {
    const char* what;
    AvMarks marks;
    double misfit_s;
  } cases[] = {
      {"a flash shown late after a gap", {{1.0, 3.2, 5.0}, {1.0, 3.0, 5.0}, {0.967, 2.9, 4.967}}, 0.0},
      {"a steady lead", {{1.0, 3.0, 5.0}, {0.7, 2.7, 4.7}, {0.967, 2.967, 4.967}}, 0.0},
      {"a shift part way", {{1.0, 3.0, 5.0}, {1.0, 3.0, 5.3}, {0.967, 2.967, 4.967}}, 0.267},
  };
  for (const Case& c : cases) {
    const AvPairing p = pair_av_marks(c.marks, 1.0);
    EXPECT_NEAR(p.common_lead().misfit_s(), c.misfit_s, 1e-3) << c.what << ": " << p.describe();
  }
}

// Each mark is judged against its own twin: the player's spread between flash
// and beep differs from mark to mark, so a mark shifted by half a second may
// still be as far apart as some other mark.
TEST(AvMarks, AMarkIsJudgedAgainstItsTwinOnly) {
  // The recording: the player's spread, 0.3 to 0.8 s, marks 0 to 5.
  AvPairing recorded;
  recorded.offsets_s = {0.3, 0.8, 0.5, 0.3, 0.8, 0.6};
  recorded.gaps_s = std::vector<double>(6, 1.0 / 30);
  recorded.numbers = {0, 1, 2, 3, 4, 5};
  // The viewers': marks 1 to 4 and 7; mark 3's sound half a second late.
  AvPairing viewers;
  viewers.offsets_s = {0.8, 0.5, 0.8, 0.75, 0.4, 0.5};
  viewers.gaps_s = {1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 30, 0.5, 1.0 / 30};
  viewers.numbers = {1, 2, 3, 4, 5, 7};
  const TwinJudgement expected[] = {
      TwinJudgement::InStep,     // the same lead
      TwinJudgement::InStep,
      TwinJudgement::OutOfStep,  // 0.5 s off its twin, though as far apart as marks 1 and 4
      TwinJudgement::InStep,     // within 0.2 s of its twin
      TwinJudgement::InStep,     // a flash shown late after half a second of pictures given up
      TwinJudgement::NoTwin,     // the recording holds no mark 7
  };
  for (std::size_t i = 0; i < viewers.offsets_s.size(); ++i) {
    EXPECT_EQ(judge_against_twin(viewers, i, recorded, 0.2), expected[i]) << "mark " << viewers.numbers[i];
  }
  // A beep whose number could not be read has no twin.
  viewers.numbers[0] = -1;
  EXPECT_EQ(judge_against_twin(viewers, 0, recorded, 0.2), TwinJudgement::NoTwin);
}

}  // namespace
}  // namespace vesperine::test
