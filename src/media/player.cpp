#include "media/player.h"

#include <thread>

#include "media/capture_errors.h"
#include "media/device_lists.h"
#include "platform/text_path.h"
#include "platform/thread_name.h"

namespace vesperine {
namespace {

// Takes the process out of the slot (unless the registry already has) and ends it.
void end_process(ProcessSlot& slot, bool kill_first) {
  std::lock_guard lock(slot.mutex);
  if (!slot.process) return;
  Process p = std::move(*slot.process);
  slot.process.reset();
  if (kill_first) {
    p.kill();
    p.wait();
    return;
  }
  // Its output has ended, so it normally exits at once; one that closed its
  // output and keeps running is not waited for forever.
  if (!p.wait_for(2000)) {
    p.kill();
    p.wait();
  }
}

void start_log_reader(UniqueFd err, const SharedPlayerErrors& errors, const std::string& key) {
  if (!err) return;
  try {
    std::thread(capture_log_reader, std::move(err), errors, key).detach();
  } catch (const std::system_error&) {
    // Without a reader nobody drains the error pipe; closing it makes FFmpeg's
    // writes fail instead of block, so pictures keep flowing.
  }
}

}  // namespace

std::string player_filter(std::uint32_t width, std::uint32_t height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  return "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h +
         ":(ow-iw)/2:(oh-ih)/2,format=rgba";
}

CaptureAttempt video_attempt(const std::string& path, bool looping) {
  CaptureAttempt a;
  a.input_args.push_back("-re");
  if (looping) a.input_args.insert(a.input_args.end(), {"-stream_loop", "-1"});
  a.input_args.insert(a.input_args.end(), {"-i", "file:" + path});
  return a;
}

std::uint32_t capture_attempt_count(std::string_view id) {
  return id.size() >= 7 && (id.starts_with("screen:") || id.starts_with("window:")) ? 1 : 4;
}

std::vector<CaptureAttempt> capture_attempts(std::string_view capture_id, std::uint32_t n, bool draw_mouse,
                                             const CaptureInputBuilder& builder) {
  std::vector<CaptureAttempt> out;
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(builder(capture_id, i, draw_mouse));
  return out;
}

std::vector<std::string> player_command_line(const std::filesystem::path& ffmpeg, const CaptureAttempt& attempt,
                                             const std::string& filter, bool capture) {
  std::vector<std::string> argv = {utf8_of(ffmpeg), "-hide_banner", "-loglevel", "error", "-nostdin"};
  if (capture) argv.insert(argv.end(), {"-fflags", "nobuffer"});
  argv.insert(argv.end(), attempt.input_args.begin(), attempt.input_args.end());
  argv.insert(argv.end(), {"-an", "-vf", filter, "-r", "30", "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  return argv;
}

void record_player_error(PlayerErrors& errors, const std::string& key, const std::string& message) {
  std::lock_guard lock(errors.mutex);
  const bool general = message == kVideoOpenFailed || message == kCaptureOpenFailed;
  if (general && errors.texts.count(key)) return;
  errors.texts[key] = message;
}

void capture_log_reader(UniqueFd error_output, SharedPlayerErrors errors, std::string key) {
  name_this_thread("capture-log");
  // Reads to the very end: a reader that gave up on bad bytes would leave FFmpeg
  // blocked on a full error pipe, and pictures would stop.
  LineReader reader(error_output.get());
  std::string line;
  while (reader.next(line)) {
    if (auto message = friendly_capture_error(to_valid_utf8(line), key)) record_player_error(*errors, key, *message);
  }
}

void capture_thread(CaptureThreadInputs in) {
  name_this_thread("capture");
  const std::size_t frame_bytes = std::size_t(in.width) * in.height * 4;
  // A zero-sized frame would make every read succeed at once: a busy loop.
  if (frame_bytes == 0) return;
  const std::uint32_t count =
      in.capture ? capture_attempt_count(in.capture_id.value_or("")) : static_cast<std::uint32_t>(in.attempts.size());

  for (std::uint32_t n = 0; n < count; ++n) {
    if (in.stop->load()) return;
    // A capture builds each way afresh: a window is looked up again at every try.
    const CaptureAttempt attempt =
        in.capture ? in.input_builder(in.capture_id.value_or(""), n, in.draw_mouse) : in.attempts[n];
    if (attempt.missing_source_line) {
      if (auto message = friendly_capture_error(*attempt.missing_source_line, in.key))
        record_player_error(*in.errors, in.key, *message);
      continue;
    }
    SpawnOptions options;
    options.stdout_mode = Stdio::Pipe;
    options.stderr_mode = Stdio::Pipe;
    options.die_with_parent = true;
    // Fewer, larger reads per picture.
    options.stdout_pipe_bytes = std::size_t{1} << 20;
    SpawnResult spawned = spawn_process(player_command_line(in.ffmpeg, attempt, in.filter, in.capture), options);
    if (!spawned.ok()) {
      std::lock_guard lock(in.errors->mutex);
      in.errors->texts[in.key] = kCouldNotStartFfmpeg;
      return;
    }
    UniqueFd out = spawned.process->take_stdout();
    start_log_reader(spawned.process->take_stderr(), in.errors, in.key);
    {
      std::lock_guard lock(in.process->mutex);
      in.process->process = std::move(*spawned.process);
    }

    bool had_picture = false;
    // A frame that nobody holds any more is refilled instead of allocating a new
    // one: fresh multi-megabyte buffers cost a page fault per 4 KiB every frame.
    std::shared_ptr<RgbaFrame> spare;
    while (true) {
      if (in.stop->load()) {
        end_process(*in.process, true);
        return;
      }
      std::shared_ptr<RgbaFrame> frame = std::move(spare);
      if (!frame) {
        frame = std::make_shared<RgbaFrame>();
        frame->width = in.width;
        frame->height = in.height;
        frame->pixels.resize(frame_bytes);
      }
      if (read_full(out.get(), frame->pixels.data(), frame_bytes) != frame_bytes) break;
      if (!had_picture) {
        had_picture = true;
        std::lock_guard lock(in.errors->mutex);
        in.errors->texts.erase(in.key);
      }
      SharedFrame published = std::move(frame);
      {
        std::lock_guard lock(in.frame->mutex);
        in.frame->frame.swap(published);
      }
      // Out of the slot and held by no reader: nobody can see it change. It was
      // made non-const by this thread.
      if (published && published.use_count() == 1) spare = std::const_pointer_cast<RgbaFrame>(std::move(published));
    }
    end_process(*in.process, in.stop->load());
    out.reset();
    if (had_picture) {
      // A capture whose FFmpeg ended by itself has lost its source (a camera
      // unplugged, FFmpeg killed): the last picture stays and the operator is told.
      if (in.capture && !in.stop->load()) {
        const std::string_view id = in.capture_id.value_or("");
        const bool screen = id.starts_with("screen:") || id.starts_with("window:");
        record_player_error(*in.errors, in.key, screen ? kScreenGone : kCameraGone);
      }
      return;
    }
  }
}

}  // namespace vesperine
