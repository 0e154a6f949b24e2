#pragma once
// The file name shown for a stored path (media cards, music list, ads,
// backgrounds, captures), and the names recordings are given. The media kind by extension is `media_kind_for_path`
// in model/slides.h; the program clock is platform/clock.h.

#include <string>
#include <string_view>

namespace vesperine {

// The last component of the path as text (invalid UTF-8 replaced). Both "/" and
// "\" separate components, since stored paths may come from Windows. A path
// without a file name (a root such as "/" or "C:\", or one ending in "..")
// comes back whole.
std::string file_name_string(std::string_view path);

// A recording is named "Service YYYY-MM-DD HH-MM-SS.mp4" by the local time of
// its start, or "Service YYYY-MM-DD HH-MM-SS (N).mp4" (N from 2) when that
// name is taken. These three say it once, for the names made and the names
// recognised.
inline constexpr const char* kRecordingTimePattern = "%Y-%m-%d %H-%M-%S";  // strftime's
// `local_time` as kRecordingTimePattern gives it; `copy` 1 is the first name.
std::string recording_name(std::string_view local_time, int copy);
// True for a name recording_name gives (whatever the time).
bool is_recording_name(std::string_view name);

}  // namespace vesperine
