// Going live, ending the live stream, recording and stopping the recording.
// A session started here is held by the App, by the engine's session list
// (which feeds it pictures) and by its own threads; only stop_encoder stops it.

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/actions.h"
#include "app/app.h"
#include "app/count_text.h"
#include "engine/operations.h"
#include "model/file_names.h"
#include "model/text_util.h"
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

std::optional<std::string> on_encoder_closed(const StreamStatus& status) {
  switch (status.phase) {
    case StreamPhase::Starting:
    case StreamPhase::Live:
    case StreamPhase::Stopping: return std::nullopt;
    case StreamPhase::Ended: return std::string("the encoder closed");
    case StreamPhase::Failed: return status.reason;
  }
  return std::nullopt;
}

std::string lost_destination_text(const std::string& name, bool certificate_refused, bool under_way) {
  const std::string what = (under_way ? "Lost the stream to " : "Could not start the stream to ") + name;
  const std::string why = certificate_refused ? ": its server's certificate could not be verified." : ".";
  return what + why +
         (under_way ? " The other destinations are still live." : " The stream goes on to the other destinations.");
}

std::string recording_unchecked_text(const std::string& file) {
  return "The recording could not be read back to check it; it is kept in " + file;
}

std::string recording_gone_text(const std::string& file) {
  return "The recording's file is no longer there (was its drive removed?): " + file;
}

std::string recording_dropped_text(std::uint64_t dropped) {
  return "Recording · " + std::to_string(dropped) + " dropped";
}

namespace {

// How much of the service a file cut short holds: what its whole fragments
// last, else FFmpeg's own last word on how far it wrote.
std::string cut_short_holds(const FinishedRecording& f) {
  std::optional<double> holds_s;
  std::string about;
  if (f.facts.contents == RecordingContents::NoPictures) {
    return f.file + " is kept, but it holds no picture";
  } else if (f.facts.picture_s) {
    holds_s = f.facts.picture_s;
  } else if (f.out_time_s) {
    holds_s = f.out_time_s;
    about = "about ";
  }
  if (!holds_s) return "What it wrote is kept in " + f.file;
  std::string text = f.file + " holds " + about + duration_text(*holds_s);
  if (f.total_s) text += " of " + duration_text(std::max(*f.total_s, *holds_s));
  return text;
}

}  // namespace

bool recording_holds_nothing(const RecordingFacts& facts, bool finish_went_wrong) {
  return facts.contents == RecordingContents::NoPictures && (!finish_went_wrong || !facts.fragments);
}

RecordingWords finished_recording_words(const FinishedRecording& f) {
  RecordingWords words;
  const RecordingContents contents = f.facts.contents;
  if (f.removed && (f.disk_full || f.finish_failure || f.cut_short)) {
    // Nothing is kept, and what went wrong is why: said once, in our words.
    std::string why = f.disk_full ? std::string(kDiskFullReason) + ". Make room on it before the next recording"
                      : f.finish_failure ? *f.finish_failure
                                         : std::string("FFmpeg stopped working before it saved its first picture");
    words.text = "Nothing could be recorded: " + why;
    words.error = true;
    return words;
  }
  if (contents == RecordingContents::Missing) {
    words.text = recording_gone_text(f.file);
  } else if (f.stopped_because && (f.disk_full || f.finish_failure)) {
    // It failed in the middle of the service, not while being finished, and
    // what its lines said is the reason: said once, in our words.
    words.text = "Recording stopped: " +
                 (f.disk_full ? std::string(kDiskFullReason) + ". " + cut_short_holds(f) +
                                    ". Make room on it before the next recording"
                              : *f.finish_failure + ". " + cut_short_holds(f));
    words.error = true;
    return words;
  } else if (f.finish_failure) {
    // Before "cut short": an FFmpeg ended for doing nothing may have been stuck on a full disk.
    words.text = "The recording failed while it was being finished: " + *f.finish_failure + ". " + cut_short_holds(f);
  } else if (f.cut_short) {
    words.text = "The recording was cut short: FFmpeg stopped working while it finished the file. " + cut_short_holds(f);
  } else if (contents == RecordingContents::Pictures) {
    words.text = f.stopped_because ? "What was recorded is saved in " + f.file : "Recording saved: " + f.file;
  } else if (contents == RecordingContents::NoPictures) {
    words.text = kNothingRecordedText;
  } else {
    words.text = recording_unchecked_text(f.file);
  }
  // What a file cut short lacks is said by how much it holds: the pictures
  // that never reached its FFmpeg are no sign of a slow computer then.
  const bool finished_whole = !f.cut_short && !f.finish_failure;
  // Pictures and sound are said apart: a picture missing leaves the one
  // before it standing, sound missing is a silence.
  const bool sound_missing = f.sound_missing_s > 0.0;
  const auto seconds_text = [](double s) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", std::max(0.1, s));
    return std::string(seconds) + " s";
  };
  const bool said_whole = contents == RecordingContents::Pictures && finished_whole;
  if ((f.dropped > 0 || sound_missing) && said_whole) {
    std::string missing;
    if (f.dropped > 0) missing = std::to_string(f.dropped) + (f.dropped == 1 ? " picture" : " pictures");
    if (sound_missing) missing += (missing.empty() ? "" : " and ") + seconds_text(f.sound_missing_s) + " of sound";
    const bool one = sound_missing ? f.dropped == 0 : f.dropped == 1;
    words.text += ". The computer could not keep up: " + missing + (one ? " is" : " are") + " missing from it";
  }
  // Sound that waited in its file and could not be read back (the file was
  // damaged or taken away) is no sign of a slow computer: said on its own.
  const bool sound_unreadable = f.sound_unreadable_s > 0.0;
  if (sound_unreadable && said_whole) {
    words.text += ". " + seconds_text(f.sound_unreadable_s) +
                  " of sound is silent in it: the sound file kept beside the recording could not be read back";
  }
  // Anything short of the whole service is an error the operator must not miss.
  words.error = f.stopped_because || !finished_whole || f.dropped > 0 || sound_missing || sound_unreadable ||
                contents != RecordingContents::Pictures;
  if (f.stopped_because) words.text = "Recording stopped: " + *f.stopped_because + ". " + words.text;
  return words;
}

std::string falling_behind_text(bool hd1080, bool live) {
  return std::string(live ? kFallingBehindStart : kFallingBehindRecordingStart) +
         (hd1080 ? ": choose a smaller picture size or a lower bitrate in Stream setup, and close other programs"
                 : ": choose a lower bitrate in Stream setup and close other programs");
}

namespace {

std::string name_list(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

}  // namespace

std::string no_destination_ready_text(const std::vector<Destination>& destinations) {
  for (const Destination& d : destinations) {
    if (!d.enabled || trimmed_key(d.key).empty()) continue;
    // The key is there, so adding a destination is not what is missing.
    if (trim_unicode(d.server).empty()) {
      return "The server address is empty: paste it in Stream setup (" + d.name + ").";
    }
    if (auto problem = destination_address_problem(d.server, d.key)) return *problem + " (" + d.name + ").";
  }
  return "Add a destination and paste its stream key first.";
}

namespace {

// How a destination turned the stream away at its start, as FFmpeg's lines say.
enum class Refusal { Unknown, ConnectionRefused, KeyRefused, NotFound, NoAnswer };

Refusal refusal_of_line(const std::string& line, bool server_said_error) {
  const auto says = [&](std::string_view words) { return line.find(words) != std::string::npos; };
  // A server that answers a publish with an error status makes FFmpeg say
  // "Server error: …" and fail with "Operation not permitted"; the same words
  // of a warning alone (a server that refuses an optional call) end nothing.
  if (server_said_error && says("Operation not permitted")) return Refusal::KeyRefused;
  if (says("Connection refused")) return Refusal::ConnectionRefused;
  if (says("Failed to resolve hostname") || says("Name or service not known") || says("No such host is known") ||
      says("No address associated with hostname")) {
    return Refusal::NotFound;
  }
  if (says("timed out")) return Refusal::NoAnswer;
  return Refusal::Unknown;
}

// What FFmpeg's lines say of why its outputs failed; Unknown when they say
// nothing known, or more than one thing (which destination said which is not known).
Refusal start_refusal(const std::deque<std::string>& log) {
  const bool server_said_error = std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("Server error") != std::string::npos;
  });
  std::optional<Refusal> found;
  for (const std::string& line : log) {
    const Refusal r = refusal_of_line(line, server_said_error);
    if (r == Refusal::Unknown) continue;
    if (found && *found != r) return Refusal::Unknown;
    found = r;
  }
  return found.value_or(Refusal::Unknown);
}

}  // namespace

std::string live_stopped_text(const StreamStatus& status, const std::string& reason,
                              const std::vector<std::string>& stopped, bool under_way) {
  constexpr std::string_view kStopped = "The live stream stopped: ";
  // Only a line of FFmpeg's own is put in other words: ours already are plain.
  const bool ffmpegs_line = std::find(status.log.begin(), status.log.end(), reason) != status.log.end();
  if (status.phase != StreamPhase::Failed || !ffmpegs_line || stopped.empty()) return std::string(kStopped) + reason;
  const bool one = stopped.size() == 1;
  const std::string address = one ? "its server address" : "their server addresses";
  const std::string key = one ? "its stream key" : "their stream keys";
  const std::string connection = " in Stream setup, and the internet connection";
  const std::string own_words = " (FFmpeg's own words are under \"Live encoder messages\")";
  if (under_way) {
    return std::string(kStopped) + name_list(stopped) + " stopped taking it. Check " + address + " and " +
           (one ? "stream key" : "stream keys") + connection + own_words;
  }
  // FFmpeg never put anything out, so no viewer saw the stream: what the
  // server answered says what to mend.
  const std::string start =
      "The live stream could not start: " + std::string(one ? "the server of " : "the servers of ") + name_list(stopped);
  switch (start_refusal(status.log)) {
    case Refusal::ConnectionRefused:
      return start + " refused the connection. Check " + address + connection + own_words;
    case Refusal::KeyRefused:
      return start + (one ? " refused the stream key. Paste " : " refused the stream keys. Paste ") + key +
             " again in Stream setup, and check " + address + own_words;
    case Refusal::NotFound:
      return start + (one ? " was" : " were") + " not found. Check " + address + connection + own_words;
    case Refusal::NoAnswer:
      return start + " did not answer. Check " + address + connection + own_words;
    case Refusal::Unknown: break;
  }
  return "The live stream could not start: " + name_list(stopped) + " did not take it. Check " + address + " and " +
         (one ? "stream key" : "stream keys") + connection + own_words;
}

bool waits_on_destination(const StartLook& start) {
  return !start.not_answering.empty() || (start.waited_s >= kSlowToAnswerS && start.silent_s >= kSilentOnOutputS);
}

std::string still_starting_text(const StartLook& start) {
  constexpr std::string_view kStart = "The stream is still starting: ";
  if (!start.not_answering.empty()) {
    return std::string(kStart) + name_list(start.not_answering) + " did not answer";
  }
  if (waits_on_destination(start)) return std::string(kStart) + "a destination is slow to answer";
  // FFmpeg is at work on its first seconds: how long that takes is the
  // computer's, and nothing here says why.
  return std::string(kStart) + "FFmpeg has not sent anything yet";
}

std::string held_by_destination_text(const std::vector<std::string>& names) {
  const std::string list = name_list(names);
  if (list.empty()) {
    return "The stream had to wait for one of its destinations, so some pictures were lost: check the "
           "destinations' addresses in Stream setup and the internet connection";
  }
  return "The stream had to wait for " + list + ", so some pictures were lost: check " +
         (names.size() == 1 ? "its address" : "their addresses") + " in Stream setup and the internet connection";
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
