#pragma once
// Picture and sound in step, judged on a file itself: a clip whose white
// flashes and 1 kHz beeps start together, and what a recorded or received file
// shows of them, read back with ffmpeg_program().

#include <filesystem>
#include <string>
#include <vector>

namespace vesperine::test {

// A clip of `seconds` (MP4, H.264 and AAC, 320x180 at 30 pictures a second)
// with a white flash (0.5 s: a slow encoder that gives up pictures still
// shows it) and a beep (0.1 s) every 2 s, from 1 s on, on black and silence.
// Each mark carries its number in its beep's pitch: mark n (from 0) beeps at
// 1000 + 50 * (n % kAvMarkNumbers) Hz, so the marks of a minute and a half are
// told apart, and its flash in one of kFlashShades shades (white, then two
// greys) by n % kFlashShades, so a flash finds its own beep however far apart
// the player put them. Written to dir/flash-beep.mp4; an empty path when it
// could not be made.
inline constexpr int kAvMarkNumbers = 45;  // a multiple of kFlashShades
inline constexpr int kFlashShades = 3;
std::filesystem::path make_flash_beep_clip(const std::filesystem::path& dir, double seconds);

// The onsets of the flashes and of the beeps, in the file's own time, earliest
// first. A file without a mark's stream, or without contrast in it, has none.
struct AvMarks {
  std::vector<double> flashes_s, beeps_s;
  // For each flash, when the picture before it came: pictures given up leave
  // the one before standing, so the flash began somewhere after that.
  std::vector<double> pictures_before_s;
  // For each beep, the number its pitch carries; -1 where it could not be
  // read (a beep cut short).
  std::vector<int> beep_numbers;
  std::vector<int> flash_shades;  // for each flash, its mark's number % kFlashShades
  std::string error;  // what went wrong reading the file; empty when it was read
};
AvMarks find_av_marks(const std::filesystem::path& file);

// Each flash with the beep nearest where the file's usual lead puts it
// (within half the marks' 2 s period): the lead most flashes have to a beep
// of their own shade, where shades and numbers are read; else none. A pair
// when they are within `within_s` of each other.
struct AvPairing {
  int pairs = 0, flashes_alone = 0, beeps_alone = 0;
  double worst_offset_s = 0.0;      // the largest |beep - flash| of a flash and its nearest beep
  std::vector<double> offsets_s;    // beep - flash, for each flash that has a nearest beep
  std::vector<double> flashes_s;    // the flashes paired, in step within `within_s`
  std::vector<double> gaps_s;       // for each offset, how long before its flash the picture before it came
  std::vector<int> numbers;         // for each offset, the number of its beep (-1: unread)
  std::string describe() const;
  // How far the offsets spread (largest less smallest): picture and sound
  // that went out of step part way through; 0 with fewer than two.
  double offset_spread_s() const;
  // The middle offset, the file's own lead of sound over picture; 0 with none.
  double median_offset_s() const;
  // The leads of sound over picture that fit every pair, a flash having begun
  // anywhere in the gap after the picture before it: from the largest offset
  // to the smallest offset plus its gap. Picture and sound kept in step while
  // pictures were given up leave from_s - to_s no more than the marks' own
  // jitter; a shift part way through leaves it as large as the shift.
  struct LeadRange {
    double from_s = 0.0, to_s = 0.0;
    double misfit_s() const { return from_s > to_s ? from_s - to_s : 0.0; }
  };
  LeadRange common_lead() const;
};
AvPairing pair_av_marks(const AvMarks& marks, double within_s = 0.1);

// Mark `i` of `marks` (the i-th offset) against its twin, the mark of the same
// number in `twins` (what another file got of the same service): in step
// when the two are as far apart, beep from flash, within `within_s` either
// way, a flash shown late after pictures given up lying anywhere in the gap
// before it. Never against another mark: the player's own spread between
// flash and beep differs from mark to mark. (A clip's numbers come round
// again after kAvMarkNumbers marks: the first twin of that number counts.)
enum class TwinJudgement { InStep, OutOfStep, NoTwin };
TwinJudgement judge_against_twin(const AvPairing& marks, std::size_t i, const AvPairing& twins, double within_s);

// The marks' times from `from_s` to `to_s` (file time), to judge a part of a file.
AvMarks av_marks_between(const AvMarks& marks, double from_s, double to_s);

}  // namespace vesperine::test
