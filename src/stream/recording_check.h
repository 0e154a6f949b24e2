// Whether a recording's file holds any picture at all.
//
// A recording is a fragmented MP4: a header, then fragments of about a second
// each. One whose FFmpeg ended in its first moments (killed, out of disk) holds
// the header alone, which no player shows anything of; the operator must hear
// that nothing was recorded, not that it was saved.
#pragma once

#include <filesystem>

namespace vesperine {

enum class RecordingContents {
  Pictures,    // some fragment holds a picture of the video track
  NoPictures,  // read to its end: not one picture (or no file at all)
  Unreadable,  // could not be read through: nothing can be said against it
};

// What the file holds. Only a file read to its end (or a box that claims more
// than is there, or a damaged box) without a picture is NoPictures; a file that
// cannot be opened or read is Unreadable, and must be kept.
RecordingContents recording_contents(const std::filesystem::path& file);

}  // namespace vesperine
