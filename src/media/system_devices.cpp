/*
 * Fetches the raw display, window and camera listings from the platform layer and runs them
 * through the parsers that build the chooser lists, keeping nothing between calls.
 */
#include "media/system_devices.h"

#include "platform/display_list.h"
#include "platform/process.h"
#include "platform/text_path.h"
#ifndef _WIN32
#include "platform/capture_devices.h"
#endif

namespace vesperine {

// Window titles and process names come from other programs: any bytes at all.
std::vector<DisplayInfo> list_displays() { return parse_display_list(to_valid_utf8(system_display_lines())); }

CaptureChoices capture_choices() {
  return {parse_capture_choices(to_valid_utf8(system_display_lines()), to_valid_utf8(system_window_lines())),
          kCaptureChoicesNote};
}

std::vector<SourceChoice> list_capture_devices([[maybe_unused]] const std::filesystem::path& ffmpeg) {
#ifdef _WIN32
  return list_dshow_capture_devices(ffmpeg);
#else
  return source_choices_from_v4l2(list_v4l2_cameras());
#endif
}

std::vector<SourceChoice> list_dshow_capture_devices(const std::filesystem::path& ffmpeg) {
  std::vector<std::string> argv = {utf8_of(ffmpeg)};
  for (auto& a : dshow_list_args()) argv.push_back(std::move(a));
  const RunResult run = run_with_timeout(argv, true, true);
  // FFmpeg prints its device listing on the error stream, so run.err is parsed whatever the exit
  // code; only a failed start ends here.
  if (!run.started) return {};
  return source_choices_from_cameras(parse_dshow_devices(run.err));
}

// Takes its arguments by value so that a thread running it does not depend on the caller's
// variables. An empty `send` drops the list.
void camera_list_job(std::filesystem::path ffmpeg, std::function<void(std::vector<SourceChoice>)> send) {
  auto list = list_capture_devices(ffmpeg);
  if (send) send(std::move(list));
}

}  // namespace vesperine
