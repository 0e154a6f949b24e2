// One player: a detached thread that runs FFmpeg for a video file, a screen, a
// window or a camera, reads its raw RGBA pictures one whole frame at a time and
// publishes each into the player's latest-frame slot. A second thread turns
// FFmpeg's error lines into operator messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/services.h"
#include "platform/capture_inputs.h"
#include "platform/process.h"

namespace vesperine {

// Error texts by source key, shared by the registry and every player.
struct PlayerErrors {
  // guarded by mutex
  std::mutex mutex;
  std::map<std::string, std::string> texts;
};
using SharedPlayerErrors = std::shared_ptr<PlayerErrors>;

// The newest complete frame of one player.
struct FrameSlot {
  // guarded by mutex; held only to exchange the reference
  std::mutex mutex;
  SharedFrame frame;
};

inline constexpr const char* kCouldNotStartFfmpeg = "Could not start FFmpeg";

// Builds the input arguments of attempt `n` of a capture.
using CaptureInputBuilder = std::function<CaptureAttempt(std::string_view capture_id, std::uint32_t attempt,
                                                         bool draw_mouse)>;

struct CaptureThreadInputs {
  std::filesystem::path ffmpeg;
  std::vector<CaptureAttempt> attempts;  // a video's one way of opening; empty for a capture
  std::string filter;
  std::string key;
  std::optional<std::string> capture_id;  // the key without "c:", captures only
  std::shared_ptr<std::atomic<bool>> stop;
  SharedPlayerErrors errors;
  std::shared_ptr<ProcessSlot> process;
  std::shared_ptr<FrameSlot> frame;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool capture = false;
  bool draw_mouse = true;
  CaptureInputBuilder input_builder = capture_input_args;
};

// The picture filter that fits any source into w x h on black, as RGBA.
std::string player_filter(std::uint32_t width, std::uint32_t height);

// The one way of opening a video file. The path is handed over with "file:" so
// that FFmpeg never reads it as an option or a protocol ("-x", "concat:", "tcp:").
CaptureAttempt video_attempt(const std::string& path, bool looping);

// How many ways a capture id gets: one for a screen or window, four for a camera.
std::uint32_t capture_attempt_count(std::string_view capture_id);

// The attempts 0..n-1 of a capture id.
std::vector<CaptureAttempt> capture_attempts(std::string_view capture_id, std::uint32_t n, bool draw_mouse,
                                             const CaptureInputBuilder& builder = capture_input_args);

// FFmpeg's whole command line (program first) for one attempt.
std::vector<std::string> player_command_line(const std::filesystem::path& ffmpeg, const CaptureAttempt& attempt,
                                             const std::string& filter, bool capture);

// Records `message` for `key` unless it is one of the two general texts and a
// more specific text is already there.
void record_player_error(PlayerErrors& errors, const std::string& key, const std::string& message);

// Thread bodies.
void capture_thread(CaptureThreadInputs in);
void capture_log_reader(UniqueFd error_output, SharedPlayerErrors errors, std::string key);

}  // namespace vesperine
