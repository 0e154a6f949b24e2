// What a finished recording's file holds: any picture at all, and how long its
// pictures last.
//
// A recording is a fragmented MP4: a header, then fragments of about a second
// each. One whose FFmpeg ended in its first moments (killed, out of disk) holds
// the header alone, which no player shows anything of; the operator must hear
// that nothing was recorded, not that it was saved. One whose FFmpeg was ended
// while finishing holds its whole fragments up to there, and the operator is
// told how long that is.
#pragma once

#include <filesystem>
#include <optional>

namespace vesperine {

enum class RecordingContents {
  Pictures,    // some fragment holds a picture of the video track
  NoPictures,  // read to its end: not one picture
  Missing,     // no file at all where it was written (its drive removed, say)
  Unreadable,  // could not be read through: nothing can be said against it
};

struct RecordingFacts {
  RecordingContents contents = RecordingContents::Unreadable;
  // How long the pictures of its whole fragments last, from the fragments'
  // times; none when the file does not say.
  std::optional<double> picture_s;
  // Some fragment was begun, even one cut short: beyond its header, the file
  // holds something of the service.
  bool fragments = false;
};

// What the file holds. Only a file read to its end (or a box that claims more
// than is there, or a damaged box) without a picture is NoPictures; a file that
// cannot be opened or read is Unreadable, and must be kept.
RecordingFacts read_recording(const std::filesystem::path& file);
inline RecordingContents recording_contents(const std::filesystem::path& file) {
  return read_recording(file).contents;
}

}  // namespace vesperine
