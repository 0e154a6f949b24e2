#pragma once
// The thin row at the bottom of the main window: FFmpeg, picture size and render
// speed, the live stream's health, a media error, and the slide keys.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame.h"
#include "media/ffmpeg_discovery.h"
#include "stream/encoder_session.h"

namespace vesperine {

class App;

// "FFmpeg ready ({})" with the third white-space-separated word of the version line.
std::string ffmpeg_ready_text(std::string_view version_line);
inline constexpr const char* kFfmpegMissingText =
    "FFmpeg not found: streaming, recording, video and music are off. Click to set up.";
inline constexpr const char* kFfmpegSearchingText = "Looking for FFmpeg…";

// "{}×{} · {:.0} fps · draw {:.1} ms".
std::string picture_stats_text(std::uint32_t width, std::uint32_t height, float fps, float draw_ms);

// The render time the row shows: it follows the measured (smoothed) figure only
// once that moved by a visible amount, a tenth of the shown figure and at least
// 0.2 ms. At rest the compositor renders the same scene again every second, and
// a figure that changed its last digit each time would redraw the whole window.
float steady_draw_ms(std::optional<float> shown, float measured);

// The live session's line: label, bitrate and speed (each once FFmpeg has
// reported it), pictures lost, the time left out to stay live (whole seconds)
// and lost destinations; those only with `name_lost`, since while the stream is
// still starting its warning names them already.
struct SessionLine {
  std::string text;
  bool amber = false;  // some destination was lost
};
SessionLine live_session_line(const std::string& label, const StreamStatus& status,
                              const std::vector<std::string>& names, std::uint64_t losses, double left_out_s = 0.0,
                              bool name_lost = true);

// "Saving the recording… 00:12 of 00:20": how far FFmpeg has got with the file
// against all it will hold, and how long it has done nothing once that is a while.
std::string saving_recording_text(const RecordingSaving& saving);

// "Media: " with the first 90 characters (code points) of the error text.
std::string media_error_text(std::string_view error);

inline constexpr const char* kKeyHintsText = "→ next  ← back  B black  Esc clear";
// The muted key hint of the slide keys, at 12 points.
void key_hints();

// What a click on the row asks for.
enum class StatusBarAction { None, OpenFfmpegSetup };

// Draws the row from this frame's read; returns what was clicked.
// ffmpeg_searching: a search runs and no FFmpeg is known yet.
// draw_ms: the render time to show (steady_draw_ms).
StatusBarAction draw_status_bar(const Frame& frame, const std::optional<FfmpegInfo>& ffmpeg,
                                const std::string& live_label, const std::vector<std::string>& live_names,
                                float draw_ms, bool ffmpeg_searching = false);
void apply_status_bar(App& app, StatusBarAction action);
// Draws the row for the App and carries out its click.
void status_bar(App& app);

}  // namespace vesperine
