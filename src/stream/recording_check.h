// Whether a recording's file holds any picture at all.
//
// A recording is a fragmented MP4: a header, then fragments of about a second
// each. One whose FFmpeg ended in its first moments (killed, out of disk) holds
// the header alone, which no player shows anything of; the operator must hear
// that nothing was recorded, not that it was saved.
#pragma once

#include <filesystem>

namespace vesperine {

// True when some fragment of the file holds at least one picture of its video
// track (the first track: the encoder maps the pictures first). A file that
// cannot be read holds none.
bool recording_holds_pictures(const std::filesystem::path& file);

}  // namespace vesperine
