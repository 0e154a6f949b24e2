#pragma once
// Picture and sound in step, judged on a file itself: a clip whose white
// flashes and 1 kHz beeps start together, and what a recorded or received file
// shows of them, read back with ffmpeg_program().

#include <filesystem>
#include <string>
#include <vector>

namespace vesperine::test {

// A clip of `seconds` (MP4, H.264 and AAC, 320x180 at 30 pictures a second)
// with a white flash (0.2 s) and a 1 kHz beep (0.1 s) every 2 s, from 1 s on,
// on black and silence. Written to dir/flash-beep.mp4; an empty path when it
// could not be made.
std::filesystem::path make_flash_beep_clip(const std::filesystem::path& dir, double seconds);

// The onsets of the flashes and of the beeps, in the file's own time, earliest
// first. A file without a mark's stream, or without contrast in it, has none.
struct AvMarks {
  std::vector<double> flashes_s, beeps_s;
  std::string error;  // what went wrong reading the file; empty when it was read
};
AvMarks find_av_marks(const std::filesystem::path& file);

// Each flash with the beep nearest it (within half the marks' 2 s period):
// a pair when they are within `within_s` of each other.
struct AvPairing {
  int pairs = 0, flashes_alone = 0, beeps_alone = 0;
  double worst_offset_s = 0.0;      // the largest |beep - flash| of a flash and its nearest beep
  std::vector<double> offsets_s;    // beep - flash, for each flash that has a nearest beep
  std::vector<double> flashes_s;    // the flashes paired, in step within `within_s`
  std::string describe() const;
};
AvPairing pair_av_marks(const AvMarks& marks, double within_s = 0.1);

// The marks' times from `from_s` to `to_s` (file time), to judge a part of a file.
AvMarks av_marks_between(const AvMarks& marks, double from_s, double to_s);

}  // namespace vesperine::test
