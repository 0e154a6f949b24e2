// Going live, ending the live stream, recording and stopping the recording;
// what the operator is told of them is in live_words.cpp.
// A session started here is held by the App, by the engine's session list
// (which feeds it pictures) and by its own threads; only stop_encoder stops it.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "app/actions.h"
#include "app/app.h"
#include "app/count_text.h"
#include "engine/operations.h"
#include "model/file_names.h"
#include "platform/folders.h"
#include "platform/net.h"
#include "platform/text_path.h"
#include "stream/encoder_args.h"

namespace vesperine {

namespace {

// Recordings get twice the stream's bitrate, at least 6000 kbps.
std::uint32_t recording_bitrate_kbps(std::uint32_t stream_kbps) {
  const std::uint64_t doubled = std::uint64_t{stream_kbps} * 2;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(doubled, 6000, UINT32_MAX));
}

// A held session of this kind that is still running must not be orphaned by a
// second start: it keeps running and the operator is told. One that has ended
// by itself but was not yet collected is stopped and makes room.
bool refuse_second_session(App& app, std::shared_ptr<EncoderSession>& held, const char* refusal) {
  if (!held) return false;
  if (encoder_running(*held)) {
    push_toast(app, refusal, true);
    return true;
  }
  stop_encoder(*held, *app.engine->sound);
  held.reset();
  return false;
}

}  // namespace

bool recording_holds_nothing(const RecordingFacts& facts, bool finish_went_wrong) {
  return facts.contents == RecordingContents::NoPictures && (!finish_went_wrong || !facts.fragments);
}

namespace {

// What a live and a recording session share: FFmpeg, encoder, picture size, rate.
SessionParams encoder_params(const App& app, std::uint32_t bitrate_kbps) {
  const LiveState snapshot = engine_snapshot(*app.engine);
  SessionParams params;
  params.ffmpeg = app.ffmpeg->path;
  params.encoder = app.settings.encoder;
  params.width = snapshot.canvas.width;
  params.height = snapshot.canvas.height;
  params.bitrate_kbps = bitrate_kbps;
  params.hd1080 = app.settings.quality == Quality::Hd1080;
  params.stats_period = app.ffmpeg->stats_period;
  params.fps_mode = app.ffmpeg->fps_mode;
  params.on_change = app.wake_window;
  return params;
}

// Starts the encoder and joins it to the engine's sessions; a failure is toasted.
bool start_session(App& app, SessionParams params, std::shared_ptr<EncoderSession>& slot) {
  SpawnEncoderResult started = spawn_encoder(std::move(params), *app.engine->sound);
  if (!started.session) {
    push_toast(app, started.error, true);
    return false;
  }
  engine_add_session(*app.engine, started.session);
  slot = std::move(started.session);
  return true;
}

}  // namespace

void go_live(App& app) {
  if (!app.ffmpeg) {
    if (still_looking_for_ffmpeg(app)) return;
    push_toast(app, "Vesperine needs FFmpeg to stream. Open Stream setup to add it.", true);
    open_setup(app, SetupPage::Quality);
    return;
  }
  if (refuse_second_session(app, app.live_session,
                            "Vesperine is already live. End the live stream before going live again.")) {
    return;
  }
  const std::vector<Destination> live = collect_live_destinations(app.settings.destinations);
  if (live.empty()) {
    push_toast(app, no_destination_ready_text(app.settings.destinations), true);
    open_setup(app, SetupPage::Destinations);
    return;
  }
  start_mic(app);

  SessionParams params = encoder_params(app, app.settings.bitrate_kbps);
  // rtmps:// servers must prove who they are before the stream key goes out.
  params.output_args = live_output_args(live, system_trusted_authorities_file().value_or(std::filesystem::path()));
  params.names = destination_names(live);
  std::string joined;
  for (const std::string& name : params.names) joined += (joined.empty() ? "" : ", ") + name;
  params.label = "Live on " + joined;
  params.keys = live_destination_keys(live);
  if (!start_session(app, std::move(params), app.live_session)) return;
  app.last_live_status.reset();  // the new session's messages take their place
  app.reported_lost.clear();
  set_live_flag(*app.engine);
  push_toast(app, "Going live on " + count_text(live.size(), "destination"), false);
  if (app.settings.record_with_live && (!app.recording_session || !encoder_running(*app.recording_session))) {
    start_recording(app);
  }
}

namespace {

// Where a new recording goes, found off the UI thread: the folder made when
// missing, then a file name not yet taken in it.
struct RecordingTarget {
  std::filesystem::path file;
  std::string error;  // set when the folder cannot be used
};

RecordingTarget prepare_recording_folder(const std::filesystem::path& folder, const std::string& local_time) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) return {{}, ec ? ec.message() : std::string("it is not a folder")};
  return {recording_file_path(folder, local_time), {}};
}

// A folder on a disk that hangs must not keep Record refused for the rest of the service.
constexpr double kRecordingFolderTimeoutS = 30.0;

void begin_recording(App& app, const std::filesystem::path& file) {
  if (!app.ffmpeg) {  // "Look again" found none meanwhile
    push_toast(app, "Recording needs FFmpeg. Open Stream setup to add it.", true);
    return;
  }
  start_mic(app);
  SessionParams params = encoder_params(app, recording_bitrate_kbps(app.settings.bitrate_kbps));
  params.output_args = recording_output_args(file);
  params.label = "Recording";
  params.file = file;
  params.spool_memory_blocks = app.recording_spool_memory_blocks;
  if (!start_session(app, std::move(params), app.recording_session)) return;
  push_toast(app, "Recording to " + utf8_of(file), false);
}

}  // namespace

void start_recording(App& app) {
  if (!app.ffmpeg) {
    if (still_looking_for_ffmpeg(app)) return;
    push_toast(app, "Recording needs FFmpeg. Open Stream setup to add it.", true);
    open_setup(app, SetupPage::Quality);
    return;
  }
  if (app.recording_folder_pending.pending()) return;  // this start is already on its way
  if (refuse_second_session(app, app.recording_session,
                            "Vesperine is already recording. Stop the recording before starting another.")) {
    return;
  }
  // The name carries the time Record was pressed; the folder is made off the UI thread.
  const std::uint64_t start = ++app.recording_starts;
  app.recording_folder_pending = app.jobs.run<RecordingTarget>(
      "recording-folder",
      [folder = path_from_utf8(app.settings.record_dir), local_time = local_time_text(kRecordingTimePattern)] {
        return prepare_recording_folder(folder, local_time);
      },
      [start](App& app, JobResult<RecordingTarget> target) {
        // Stopped, or quitting, before the folder was ready: nothing starts.
        if (start != app.recording_starts || app.exit_started_at) return;
        const std::string why = !target.value ? target.error : target.value->error;
        if (!why.empty()) {
          push_toast(app, "Can't use the recording folder: " + why, true);
          return;
        }
        begin_recording(app, target.value->file);
      },
      kRecordingFolderTimeoutS);
}

void stop_recording(App& app) {
  ++app.recording_starts;  // a start still making its folder is called off
  std::shared_ptr<EncoderSession> session = std::exchange(app.recording_session, nullptr);
  if (!session) return;
  stop_encoder(*session, *app.engine->sound);
  if (!session->file) return;
  // FFmpeg still encodes what it was owed and closes the file, which can take
  // many seconds on a busy machine: the per-frame update says "saved" once it has exited.
  push_toast(app, kSavingRecordingText, false);
  app.saving_recordings.push_back({std::move(session), std::nullopt});
}

void end_live(App& app) {
  if (std::shared_ptr<EncoderSession> session = std::exchange(app.live_session, nullptr)) {
    stop_encoder(*session, *app.engine->sound);
    app.last_live_status = session->status_copy();
  }
  clear_live_flag(*app.engine);
  if (app.settings.record_with_live) stop_recording(app);
  push_toast(app, "The live stream has ended", false);
}

}  // namespace vesperine
