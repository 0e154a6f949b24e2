// The per-frame update: the body of the UI thread. One call runs its steps in a
// fixed order and never waits: channels are polled, every lock is held only to
// copy a value in or out, and delayed repaints stand in for polling loops.
//
// Sections: ---- Frame ---- | ---- Pictures ---- | ---- Reports ---- | ---- Keys ----
//           ---- Previews ---- | ---- Capture run ----

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "app/actions.h"
#include "app/app.h"
#include "engine/operations.h"
#include "model/source_key.h"
#include "model/text_util.h"
#include "platform/clock.h"
#include "platform/text_path.h"
#include "stream/recording_check.h"
#include "shell/main_window.h"
#include "ui_outputs/output_pictures.h"
#include "ui_sources/source_tiles.h"

namespace vesperine {

namespace {

constexpr double kAutosaveAfterS = 20.0;
constexpr std::size_t kMaxMicrophoneNames = 64;
constexpr std::uint64_t kCaptureFrame = 120;

void report_finished_recording(App& app, const RecordingBeingSaved& saving);

}  // namespace

// ---- Frame ----

void App::update(GuiContext& gui) {
  if (exit_started_at) {
    // Shutting down: only the finishing screen and the toasts are drawn.
    expire_toasts(toasts, clock_seconds());
    draw_closing_screen();
    gui.repaint_after_ms(100);
    return;
  }

  // 1. Scale and frame count.
  pixels_per_point = gui.pixels_per_point();
  ++frame_count;

  upload_output_pictures(gui);  // 2
  take_finished_music();        // 3
  // 4-6. Answers of background jobs: device lists, the camera search,
  // connection checks, saves, file dialogs. Waiting for a camera list keeps
  // the window repainting.
  jobs.drain(*this);
  if (camera_list_pending.pending()) gui.repaint_after_ms(150);
  collect_ended_sessions();  // 7-8

  // 9. This frame's read of the engines, then toast expiry.
  const double now = clock_seconds();
  frame = read_frame(*this, now);
  watch_encoders(now);
  expire_toasts(toasts, now);

  // 10. Autosave, written off the UI thread. An untouched window draws no
  // frames, so it wakes for the next one; while a save is being written, its
  // answer wakes it and restarts the interval.
  if (now - last_save > kAutosaveAfterS) save_in_background(*this);
  if (!fresh_start && !save_pending.pending()) {
    gui.repaint_after_ms(static_cast<int>(std::ceil((last_save + kAutosaveAfterS - now) * 1000.0)) + 1);
  }

  read_keys(gui);        // 11
  stepping_field_focused = false;  // the layout below says again whether it is
  update_previews(gui);  // 12

  // 13. The main window's rectangle, when the shell knows it.
  if (std::optional<WindowRect> rect = gui.window_rect()) window_rect = rect;

  // 14. Dropped files go to the media list.
  std::vector<std::string> dropped;
  for (const std::filesystem::path& p : gui.take_dropped_files()) {
    // Raw bytes: add_media_files refuses a name that is not valid text rather than store it mangled.
    if (!p.empty()) dropped.push_back(utf8_of(p));
  }
  if (!dropped.empty()) {
    add_media_files(*this, dropped);
    open_library_tab(*this, LibraryTab::Media);
  }

  // 15. Layout.
  lay_out_main_window(gui);

  // 16. Capture run.
  if (screenshot_path) capture_run(gui);

  // 17. Clocks and levels keep moving while something runs, and a recording
  // being saved is reported as soon as it is.
  if (live_session || recording_session || frame.saving_recording || frame.music_playing) gui.repaint_after_ms(100);
  // A toast leaves at its time, whether or not anything else moves.
  if (!toasts.empty()) {
    double first = toasts.front().expires;
    for (const Toast& t : toasts) first = std::min(first, t.expires);
    gui.repaint_after_ms(static_cast<int>(std::ceil(std::max(0.0, first - now) * 1000.0)));
  }

  // 18.
  if (microphone_names.size() > kMaxMicrophoneNames) microphone_names.resize(kMaxMicrophoneNames);
}

// The whole main window is laid out by main_window.cpp.
void App::lay_out_main_window(GuiContext& gui) { vesperine::lay_out_main_window(*this, gui, panel_widths_); }

// ---- Pictures ----

void App::upload_output_pictures(GuiContext& gui) { take_output_pictures(*this, gui); }

// Only a new picture arrived: the output windows draw it alone.
bool App::update_outputs(GuiContext& gui) { return draw_output_windows_alone(*this, gui); }

// ---- Reports ----

void App::take_finished_music() {
  for (const FinishedTrack& done : engine->sound->take_finished_tracks()) {
    if (done.name != "music") continue;
    music_failures = done.seconds >= 1.0 ? 0 : music_failures + 1;
    const std::uint64_t give_up_after = std::max<std::uint64_t>(library.playlist.size(), 1);
    if (music_failures >= give_up_after) {
      music_failures = 0;
      push_toast(*this, kMusicFailedText, true);
    } else if (music_index) {
      play_music_track(*this, *music_index + 1);
    }
  }
}

void App::collect_ended_sessions() {
  // 7. The live session.
  if (live_session) {
    const StreamStatus status = live_session->status_copy();
    // A destination lost mid-stream: the others stay live, but the operator must
    // know. When every one is lost FFmpeg ends, and the stop says which.
    std::size_t still_taking = 0;
    for (std::uint64_t i = 0; i < live_session->names.size(); ++i)
      if (std::find(status.lost.begin(), status.lost.end(), i) == status.lost.end()) ++still_taking;
    // Before FFmpeg's first output nothing is live yet: the others are still starting.
    const bool starting = status.phase == StreamPhase::Starting && !live_session->output_started();
    for (std::uint64_t index : status.lost) {
      if (still_taking == 0) break;
      if (!reported_lost.insert(index).second) continue;
      const std::string name =
          index < live_session->names.size() ? live_session->names[index] : "destination " + std::to_string(index + 1);
      const bool unverified =
          std::find(status.unverified.begin(), status.unverified.end(), index) != status.unverified.end();
      push_toast(*this, lost_destination_text(name, unverified, !starting), true);
    }
    if (std::optional<std::string> reason = on_encoder_closed(status)) {
      std::shared_ptr<EncoderSession> session = std::exchange(live_session, nullptr);
      stop_encoder(*session, *engine->sound);
      clear_live_flag(*engine);
      // The destinations still taking the stream are the ones that stopped
      // now; those lost before were said then.
      std::vector<std::string> stopped;
      for (std::size_t i = 0; i < session->names.size(); ++i)
        if (!reported_lost.count(i)) stopped.push_back(session->names[i]);
      // Kept for "Live encoder messages": the toast points there, and the
      // operator looks after the session is gone.
      last_live_status = status;
      push_toast(*this, live_stopped_text(status, *reason, stopped, session->output_started(), session->encoder), true);
    }
  }
  // 8. The recording session. One that ended by itself is finished like one
  // the operator stopped: its FFmpeg may still be writing.
  if (recording_session) {
    if (std::optional<std::string> reason = on_encoder_closed(recording_session->status_copy())) {
      std::shared_ptr<EncoderSession> session = std::exchange(recording_session, nullptr);
      stop_encoder(*session, *engine->sound);
      if (session->file) saving_recordings.push_back({std::move(session), std::move(reason)});
    }
  }
  // Stopped recordings: only once their FFmpeg has exited is the file looked
  // into (off this thread), before it is said to be saved; they count as being
  // saved until then.
  for (RecordingBeingSaved& saving : saving_recordings) {
    if (saving.checking || !saving.session->ffmpeg_exited()) continue;
    saving.checking = true;
    report_finished_recording(*this, saving);
  }
}

namespace {

// The words that end a recording the operator stopped take the place of its
// "Saving the recording…": the two never show together. (One that ended by
// itself had no such toast.)
void replace_saving_toast(App& app, bool stopped_by_operator, RecordingWords words) {
  const auto saving = std::find_if(app.toasts.begin(), app.toasts.end(),
                                   [](const Toast& t) { return t.text == kSavingRecordingText; });
  if (stopped_by_operator && saving != app.toasts.end()) app.toasts.erase(saving);
  push_toast(app, std::move(words.text), words.error);
}

// A finished recording is said to be saved only when its file holds pictures;
// a file of a header alone (FFmpeg ended in its first moments, or found its
// disk full) plays nothing, so it is removed and the operator is told that
// nothing was recorded, and why. A file that could not be read back is never
// removed, nor one with a fragment begun whose FFmpeg failed or was ended while
// it finished (what it holds may still be saved by hand).
void report_finished_recording(App& app, const RecordingBeingSaved& saving) {
  const std::shared_ptr<EncoderSession> session = saving.session;
  const StreamStatus status = session->status_copy();
  FinishedRecording finished;
  finished.file = utf8_of(*session->file);
  finished.stopped_because = saving.stopped_because;
  finished.cut_short = status.killed;
  finished.finish_failure = status.finish_failure;
  finished.disk_full = status.disk_full;
  finished.total_s = seconds_of(status.stream_at_stop);
  finished.out_time_s = seconds_of(status.out_time);
  finished.dropped = session->picture_losses().lost;
  finished.sound_missing_s = seconds_of(session->sound_missing());
  finished.sound_unreadable_s = seconds_of(session->sound_unreadable());
  // One that never put anything out may have failed on its encoder or an input.
  if (!session->output_started()) finished.not_opened = start_fault_text(status.log, session->encoder);
  struct Checked {
    RecordingFacts facts;
    bool removed = false;
  };
  app.jobs.run<Checked>(
      "recording-check",
      [file = *session->file, went_wrong = finished.cut_short || finished.finish_failure.has_value()] {
        Checked checked{read_recording(file)};
        if (recording_holds_nothing(checked.facts, went_wrong)) {
          std::error_code ec;
          checked.removed = std::filesystem::remove(file, ec);
        }
        return checked;
      },
      [session, finished](App& app, JobResult<Checked> checked) mutable {
        std::erase_if(app.saving_recordings, [&](const RecordingBeingSaved& r) { return r.session == session; });
        // A check that failed to run says nothing against the file either.
        const Checked result = checked.value.value_or(Checked{});
        finished.facts = result.facts;
        finished.removed = result.removed;
        replace_saving_toast(app, !finished.stopped_because, finished_recording_words(finished));
      });
}

}  // namespace

// An encoder that cannot keep up loses pictures: the operator is told at once,
// in words, and the status bar says so for as long as it lasts. The toast comes
// again only after a minute in which it kept up, or when the reason changes.
// Pictures lost while a destination held the live stream up are that
// destination's doing, and are said so.
void App::watch_encoders(double now) {
  constexpr double kSayAgainAfterS = 60.0;
  KeepUp verdict = KeepUp::Fine;
  bool hd1080 = false;
  const auto watch = [&](const std::shared_ptr<EncoderSession>& session, const std::optional<StreamStatus>& status,
                         KeepUpWatch& keep_up) {
    if (!session || !status) return;
    KeepUpLook look;
    look.now = duration_of_seconds(now);
    look.losses = session->picture_losses();
    look.held = session->held();
    look.backlog = session->feed->timeline.working_off_backlog(look.now);
    look.lost = status->lost;
    if (status->phase == StreamPhase::Live) {
      look.out_time = status->out_time;
      look.out_time_at = status->out_time_at;
    }
    look.paused = status->paused_at.has_value();
    look.live = !session->file.has_value();
    const KeepUp v = keep_up.update(session->id, look);
    if (v == KeepUp::ComputerBehind) hd1080 = hd1080 || session->height >= 1080;
    // The computer falling behind is said over a destination holding things up.
    if (v == KeepUp::ComputerBehind || (v == KeepUp::DestinationHeld && verdict == KeepUp::Fine)) verdict = v;
  };
  watch(live_session, frame.live_status, live_keep_up);
  watch(recording_session, frame.recording_status, recording_keep_up);

  std::string text;
  if (verdict == KeepUp::ComputerBehind) {
    // With no stream live, it is the recording that falls behind.
    text = falling_behind_text(hd1080, live_session != nullptr);
  } else if (verdict == KeepUp::DestinationHeld && live_session && frame.live_status) {
    // Only a destination known to have held it is named, never a working one.
    std::vector<std::string> names;
    for (std::uint64_t i : live_keep_up.holding(live_session->names.size())) names.push_back(live_session->names[i]);
    text = held_by_destination_text(names);
  }
  // Until its first output the live stream is starting, however long that
  // takes: said in the status bar, and in a toast once FFmpeg is seen to wait
  // on a destination.
  bool starting = false, slow_to_answer = false;
  if (text.empty() && live_session && frame.live_status) {
    const StreamStatus& st = *frame.live_status;
    const bool running = st.phase == StreamPhase::Starting || st.phase == StreamPhase::Live;
    StartLook start;
    start.waited_s = now - seconds_of(st.started);
    // FFmpeg at work reads its pictures or reports; one that does neither
    // while a picture waits for it, once its inputs are open, is held by an
    // output it opens.
    const std::optional<Nanoseconds> write = live_session->feed->timeline.write();
    if (write && st.sound_taken_at) {
      start.silent_s = now - seconds_of(std::max({*write, *st.sound_taken_at, st.reported_at.value_or(0s)}));
    }
    if (running && !live_session->output_started() && start.waited_s >= kStillStartingS) {
      for (std::uint64_t i : st.lost)
        if (i < live_session->names.size()) start.not_answering.push_back(live_session->names[i]);
      text = still_starting_text(start);
      starting = true;
      slow_to_answer = waits_on_destination(start);
    }
  }
  const bool behind = !text.empty();
  if (behind && (now - falling_behind_seen_at >= kSayAgainAfterS || text != falling_behind_said)) {
    if (!starting || slow_to_answer) push_toast(*this, text, !starting);
    falling_behind_said = text;
  }
  if (behind) falling_behind_seen_at = now;
  frame.encoder_behind = behind;
  frame.encoder_warning = text;
  frame.live_still_starting = starting;
}

// ---- Keys ----

SlideKeys read_slide_keys(const GuiContext& gui) {
  const InputSnapshot in = gui.input();
  return SlideKeys{in.next, in.previous, in.black, in.escape};
}

void App::read_keys(GuiContext& gui) {
  const InputSnapshot in = gui.input();
  // A dropdown, menu or popup has the keyboard: its keys are its own (Escape
  // closed it), and nothing on air changes.
  if (in.popup_open) return;
  // Typing in a text field never changes what is on air. The passage and
  // word-search fields let the arrows and Page Up/Down through (letters, digits
  // and Space stay in the field), so a passage is typed, shown and stepped
  // through without leaving the field.
  if (in.text_focus) {
    if (stepping_field_focused && !slide_editor && !confirm_end_open) {
      if (in.next_by_arrow) goto_slide(*this, 1);
      if (in.previous) goto_slide(*this, -1);
    }
    return;
  }
  // Esc never answers the end-live confirmation: only its buttons or a click beside it do.
  if (!confirm_end_open && (capture_picker_open || setup_open)) {
    if (in.escape) {
      if (capture_picker_open) {
        capture_picker_open = false;
      } else {
        close_setup(*this);
      }
      return;
    }
  }
  if (slide_editor || confirm_end_open) return;
  const SlideKeys keys = read_slide_keys(gui);
  if (in.clean) toggle_clean(*engine, std::nullopt, place);
  if (keys.next) goto_slide(*this, 1);
  if (keys.previous) goto_slide(*this, -1);
  if (keys.black) toggle_black(*engine, std::nullopt, place);
  if (keys.escape) {
    shown_slide.reset();
    show_slide(*this, std::nullopt);
  }
}

// ---- Previews ----

void App::update_previews(GuiContext& gui) { update_source_previews(*this, gui); }

// ---- Capture run ----

void App::capture_run(GuiContext& gui) {
  gui.repaint_after_ms(0);  // a capture run draws continuously
  // The picture shows what the FFmpeg search found, as a window open a moment longer would.
  if (frame_count >= kCaptureFrame && !screenshot_requested && !ffmpeg_pending.pending()) {
    screenshot_requested = true;
    gui.request_window_picture();
  }
  // The shell hands the picture over on this thread, on a later frame.
  std::optional<WindowPicture> picture = gui.take_window_picture();
  if (!picture) return;
  for (std::size_t i = 3; i < picture->pixels.size(); i += 4) picture->pixels[i] = 255;
  std::error_code ec;
  if (screenshot_path->has_parent_path()) std::filesystem::create_directories(screenshot_path->parent_path(), ec);
  const std::string why = write_window_picture(*screenshot_path, *picture);
  engine_set_preview_keys(*engine, {});
  players().stop_all_media();
  // A capture run exists to produce this picture: failing to write it fails the run.
  if (why.empty()) {
    gui.close_window();
  } else {
    gui.fail_run(why);
  }
}

}  // namespace vesperine
