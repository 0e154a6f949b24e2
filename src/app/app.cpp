// The App: construction in its fixed order, shutdown, and the main window's
// empty panel frame. The per-frame update is in shell/app_update.cpp; the actions in
// live_actions.cpp, break_actions.cpp and slide_actions.cpp.
//
// Sections: ---- Construction ---- | ---- Shutdown ---- | ---- Layout ---- | ---- Pictures ----

#include "app/app.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/actions.h"
#include "app/widgets/layout.h"
#include "app/widgets/probe.h"
#include "bible/passage.h"
#include "compositor/render_output.h"
#include "embedded/font_figtree_bold.h"
#include "embedded/font_figtree_regular.h"
#include "embedded/font_figtree_semibold.h"
#include "embedded/font_playfair_regular.h"
#include "engine/operations.h"
#include "media/picture_cache.h"
#include "model/defaults.h"
#include "model/text_util.h"
#include "platform/clock.h"
#include "platform/text_path.h"
#include "stream/destinations.h"
#include "stream/sound_spool.h"

namespace vesperine {

namespace {

constexpr double kExitLingerS = 0.6;
constexpr double kExitEncoderWaitS = 10.0;

}  // namespace

FontFiles theme_font_files() {
  return FontFiles{embedded_font_figtree_regular(), embedded_font_figtree_semibold(), embedded_font_figtree_bold(),
                   embedded_font_playfair_regular()};
}

// ---- Construction ----

App::App(GuiContext& gui, LaunchArgs args, AppEnv env)
    : jobs([signal = gui.repaint_signal()] { signal->request_repaint(); }), saved_file(env.folders) {
  screenshot_path = std::move(args.screenshot);
  fresh_start = args.fresh || screenshot_path.has_value();
  const bool capture_run = screenshot_path.has_value();

  // 1. Fonts and theme. The atlas bakes beside steps 2 to 10, which do not draw.
  setup_style(fonts_, theme_font_files(), gui.pixels_per_point());
  FontAtlasBake atlas_bake;

  // 2. The saved file, unless this run starts from the defaults.
  settings = settings_default(env.folders);
  library = sample_library();
  LiveState state = live_state_default();
  LoadOutcome loaded;
  if (!fresh_start) {
    loaded = saved_file.load_saved();
    if (loaded.kind == LoadOutcome::Kind::Loaded && loaded.saved) {
      settings = std::move(loaded.saved->settings);
      // A server saved as "rtmp://" followed by a pasted whole address is read as the pasted one.
      for (Destination& d : settings.destinations) d.server = settled_server_address(d.server);
      library = std::move(loaded.saved->library);
      state = std::move(loaded.saved->state);
    }
  }

  // 3-4. The picture size follows the quality; an empty logo text takes the church name.
  state.canvas = quality_size(settings.quality);
  if (state.logo.text.empty()) state.logo.text = settings.church_name;

  // 5. FFmpeg. Its probes take most of a second, so the product looks for it
  // behind the first frame (below, once the engine exists); until then the status
  // bar says so and the actions that need it ask for a moment.
  ffmpeg_finder = env.find_ffmpeg;
  if (!env.find_ffmpeg_in_background) ffmpeg = ffmpeg_finder(settings.ffmpeg_path);

  // 6. The engine with the sound engine, the players and the picture cache, all
  // sharing one FFmpeg location.
  auto location = std::make_shared<FfmpegLocation>();
  if (ffmpeg) location->set(ffmpeg->path);
  auto sound = AudioEngine::create(location);
  players_ = std::make_shared<MediaPlayers>(location, clip_sound_of(sound));
  engine = engine_new(std::move(state), EngineServices{location, sound, players_, std::make_shared<PictureCache>()});
  if (env.find_ffmpeg_in_background) refresh_ffmpeg(*this);

  // 7. The engine's threads ask the main window for repaints.
  engine_set_repaint(*engine, [signal = gui.repaint_signal()] { signal->request_picture_repaint(); });
  // A meter that begins to move wakes the main window at rest; an encoder
  // session's change does too (see live_actions.cpp).
  wake_window = [signal = gui.repaint_signal()] { signal->request_repaint(); };
  engine->sound->set_meter_wake(wake_window);

  // 8. The "compositor" thread. Without it the outputs would stay black, so the run fails.
  EngineStartOptions start_options;
  start_options.renderer = env.renderer ? env.renderer : output_renderer_factory();
  if (env.keep_compositor_handle) {
    CompositorStart started = start_compositor_thread(engine, std::move(start_options));
    compositor_ = std::move(started.thread);
    if (!compositor_) gui.fail_run(started.error);
  } else {
    EngineStartResult started = engine_start(engine, std::move(start_options));
    if (!started.ok) gui.fail_run(started.message);
  }

  // 9. The sound engine with the room speakers, and the room-monitoring switch.
  if (!capture_run && env.start_sound) {
    AudioEngine::start(sound, settings.output_device.empty() ? std::nullopt
                                                             : std::optional<std::string>(settings.output_device));
  }
  if (!capture_run) {
    sound->update_controls([monitor = settings.monitor_in_room](Controls& c) { c.monitor_on = monitor; });
  }

  // 10. Bibles: the built-in ones, then the data folder's "bibles".
  bibles = env.built_in_bibles ? env.built_in_bibles() : load_built_in_bibles();
  add_folder_bibles(bibles, saved_file.dir() / "bibles");
  atlas_bake.finish();

  // 11. The remaining members.
  file_dialog = std::move(env.file_dialog);
  list_cameras = std::move(env.list_cameras);
  list_capture_choices = std::move(env.list_capture_choices);
  display_list = display_names(1, 3);
  monitor_source = [&gui] { return gui.monitor_lines(); };
  last_save = clock_seconds();
  pixels_per_point = gui.pixels_per_point();
  sources_view_open = args.sources;
  microphone_applied = !capture_run;

  // 12. A saved file that did not parse was set aside: say where it is.
  if (loaded.kind == LoadOutcome::Kind::SetAside) {
    push_toast(*this,
               "Vesperine couldn't read its saved songs and settings, so it started fresh. The old file is kept at " +
                   utf8_of(loaded.path),
               true);
  } else if (loaded.kind == LoadOutcome::Kind::Unreadable && !loaded.message.empty()) {
    push_toast(*this, loaded.message, true);
  }

  // 13. John 3 with verse 16 selected, not on air.
  show_passage(*this, 42, 3, std::optional<std::uint16_t>(16), std::nullopt, false);
  remember_passage(recent_passages, passage_recent_text(42, 3, 16, std::nullopt));

  // 14. Display list, microphone and audio-device list.
  if (!capture_run) {
    if (env.start_device_jobs) spawn_display_refresh(*this);
    sound->set_microphone_device(settings.mic_device);
    if (env.start_device_jobs) spawn_audio_device_refresh(*this);
  }

  // A recording's sound that waits for its FFmpeg goes to a file beside the
  // recording, removed when the recording is done; a program ended without
  // cleaning up (a crash, a power cut) leaves it there, growing by hours of
  // sound, and nothing else would ever remove it. The folder may be on a
  // drive that hangs, so this is a job.
  if (!capture_run) {
    jobs.run<std::size_t>(
        "spool-leftovers", [folder = path_from_utf8(settings.record_dir)] { return remove_spool_leftovers(folder); },
        [](App&, JobResult<std::size_t>) {}, 30.0);
  }

  // 15. "--projector".
  if (args.projector == "window") {
    output_windows[0] = OutputWindowMode{OutputWindowMode::Kind::Window, 0};
  } else if (args.projector == "mini") {
    output_windows[0] = OutputWindowMode{OutputWindowMode::Kind::Mini, 0};
  } else if (args.projector == "full") {
    // The window system's own monitor list when the shell has one.
    std::optional<std::string> lines = gui.monitor_lines();
    std::vector<DisplayInfo> displays = lines ? parse_display_list(*lines) : env.list_displays();
    window_rect = gui.window_rect();
    display_list = std::move(displays);
    open_projector_output(*this);
  }

  // 16-18. The start slide; a capture run also shows the lower third and the logo.
  show_start_slide(*engine, start_slide(settings.church_name));
  if (capture_run) show_lower_third_and_logo(*engine);
}

App::~App() {
  // A periodic save may still be writing through this App's saved file.
  wait_for_background_save(*this);
  if (compositor_) compositor_->stop();
  engine->sound->set_meter_wake({});  // the sound engine outlives this App
}

// ---- Shutdown ----

void App::on_exit() {
  if (exit_started_at) return;
  save_at_exit(*this);
  // Live first, then the recording; both keep their FFmpeg running until it has
  // finished its file, which exit_finished waits for.
  for (std::shared_ptr<EncoderSession>* held : {&live_session, &recording_session}) {
    std::shared_ptr<EncoderSession> session = std::exchange(*held, nullptr);
    if (!session) continue;
    stop_encoder(*session, *engine->sound);
    closing_sessions.push_back(std::move(session));
  }
  // Recordings stopped just before still finish their files too.
  for (RecordingBeingSaved& saving : std::exchange(saving_recordings, {})) {
    closing_sessions.push_back(std::move(saving.session));
  }
  players_->stop_all_media();
  // Sound decoders go too, so none outlives the program.
  for (const std::string& name : engine->sound->track_names()) engine->sound->stop_track(name, 0.05f);
  exit_started_at = clock_seconds();
}

namespace {

// A recording whose pictures are still being handed to its FFmpeg: those
// still inside the program would die with it, and the file's picture would
// end early. Its watcher ends an FFmpeg that takes nothing for a minute,
// which ends the hand-over too.
bool still_handing_over(const EncoderSession& session) {
  return session.file && (session.feed->handing_over.load() || session.sound->handing_over.load()) &&
         session.status_copy().phase == StreamPhase::Stopping;
}

// A recording whose FFmpeg its watcher is ending (it did nothing for a
// minute) and has not yet said how it ended: the kill ends the hand-over at
// once, and a program that went then would never say the recording was cut
// short, its last words that FFmpeg goes on finishing the file.
bool being_ended(const EncoderSession& session) {
  if (!session.file) return false;
  const StreamStatus status = session.status_copy();
  return status.killed && status.phase == StreamPhase::Stopping;
}

// How long the closing screen says that a recording was cut short before the
// program goes.
constexpr double kExitToldS = 8.0;

// What the closing screen says of a recording whose FFmpeg was ended, or
// failed, while it finished the file, as STOP would say it; nothing else.
std::optional<std::string> cut_short_words(const EncoderSession& session) {
  if (!session.file) return std::nullopt;
  const StreamStatus status = session.status_copy();
  if (status.phase == StreamPhase::Stopping || (!status.killed && !status.finish_failure)) return std::nullopt;
  FinishedRecording finished;
  finished.file = utf8_of(*session.file);
  finished.cut_short = status.killed;
  finished.finish_failure = status.finish_failure;
  finished.total_s = seconds_of(status.stream_at_stop);
  finished.out_time_s = seconds_of(status.out_time);
  return finished_recording_words(finished).text;
}

}  // namespace

bool App::exit_finished() {
  if (!exit_started_at) return true;
  const double waited = clock_seconds() - *exit_started_at;
  if (waited < kExitLingerS) return false;
  // Whether the sessions let the program go is asked before what they have to
  // say: one that ends in between is then said to have been cut short before
  // the program goes, never left unsaid.
  const bool settled =
      waited >= kExitEncoderWaitS
          ? std::none_of(closing_sessions.begin(), closing_sessions.end(),
                         [](const auto& s) { return still_handing_over(*s) || being_ended(*s); })
          : std::all_of(closing_sessions.begin(), closing_sessions.end(),
                        [](const auto& s) { return s->status_copy().phase != StreamPhase::Stopping; });
  // A recording cut short is said before the program goes, as STOP says it.
  if (!exit_told_at && std::any_of(closing_sessions.begin(), closing_sessions.end(),
                                   [](const auto& s) { return cut_short_words(*s).has_value(); })) {
    exit_told_at = clock_seconds();
  }
  if (exit_told_at && clock_seconds() - *exit_told_at < kExitToldS) return false;
  return settled;
}

// ---- Layout ----

std::vector<std::string> closing_screen_lines(const std::vector<std::string>& recordings, bool stream,
                                              const std::optional<std::string>& handing_over,
                                              const std::vector<std::string>& cut_short) {
  std::vector<std::string> lines;
  for (const std::string& words : cut_short) {
    lines.push_back(words);
    lines.push_back("");
  }
  if (recordings.empty()) {
    lines.push_back(stream ? "Finishing the live stream, then Vesperine closes…" : "Closing Vesperine…");
    return lines;
  }
  lines.push_back(recordings.size() == 1 ? "FFmpeg is still finishing the recording:"
                                         : "FFmpeg is still finishing the recordings:");
  lines.insert(lines.end(), recordings.begin(), recordings.end());
  lines.push_back("");
  if (handing_over) {
    lines.push_back("Vesperine is still handing FFmpeg the last pictures and sound (" + *handing_over + ")");
    lines.push_back("and closes once FFmpeg has them all; FFmpeg then goes on finishing the file");
    lines.push_back("on its own. Leave the computer on for a while.");
  } else {
    lines.push_back("Vesperine closes when it is done, or in a few seconds; FFmpeg then goes on");
    lines.push_back("finishing the file on its own. Leave the computer on for a while.");
  }
  return lines;
}

namespace {

// The closing screen's words keep this far from the window's sides, and are
// no wider than this however wide the window.
constexpr float kClosingMargin = 48.0f;
constexpr float kClosingTextWidth = 960.0f;

// `text` in rows no wider than `width` in the current font, broken between
// words where it can (a long file name is broken where it must). An empty
// line is one empty row.
std::vector<std::string_view> wrapped_rows(std::string_view text, float width) {
  std::vector<std::string_view> rows;
  const ImFont* font = ImGui::GetFont();
  const float scale = ImGui::GetFontSize() / font->FontSize;
  const char* s = text.data();
  const char* end = s + text.size();
  if (s == end) rows.emplace_back();
  while (s < end) {
    const char* e = font->CalcWordWrapPositionA(scale, s, end, width);
    if (e <= s) {
      // Not even one character fits: it takes a row of its own, whole.
      e = s + 1;
      while (e < end && (static_cast<unsigned char>(*e) & 0xC0) == 0x80) ++e;
    }
    const char* row_end = e;
    while (row_end > s && row_end[-1] == ' ') --row_end;
    rows.emplace_back(s, static_cast<std::size_t>(row_end - s));
    s = e;
    while (s < end && (*s == ' ' || *s == '\n')) ++s;
  }
  return rows;
}

}  // namespace

// While the encoders finish their files the window says so instead of offering
// controls that would no longer do anything.
void App::draw_closing_screen() {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(size);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;
  // Square and borderless like the panels: the window's own edge is its frame.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const bool shown = ImGui::Begin("closing", nullptr, flags);
  ImGui::PopStyleVar(2);
  if (shown) {
    std::vector<std::string> recordings;
    bool stream = false;
    std::optional<std::string> handing_over;  // how far the file's pictures have got
    std::vector<std::string> cut_short;
    for (const std::shared_ptr<EncoderSession>& session : closing_sessions) {
      if (auto words = cut_short_words(*session)) cut_short.push_back(std::move(*words));
      const StreamStatus status = session->status_copy();
      // One being ended is no longer finishing its file; what it holds is
      // said as soon as the watcher knows how it ended.
      if (status.phase != StreamPhase::Stopping || being_ended(*session)) continue;
      if (session->file) {
        recordings.push_back(utf8_of(*session->file));
        if (still_handing_over(*session) && !handing_over) {
          const double done_s = seconds_of(status.out_time).value_or(0.0);
          const std::optional<double> total_s = seconds_of(status.stream_at_stop);
          handing_over = duration_text(total_s ? std::min(done_s, *total_s) : done_s);
          if (total_s) *handing_over += " of " + duration_text(*total_s);
        }
      } else {
        stream = true;
      }
    }
    ImGui::PushFont(font_for(Family::Heading, 20.0f));
    // Each line wrapped inside the window, every row centred: a recording's
    // words with its folder's name are wider than the smallest window.
    const float wrap_width = std::max(1.0f, std::min(size.x - 2.0f * kClosingMargin, kClosingTextWidth));
    struct Row {
      std::string_view text;
      float width = 0.0f;
    };
    const std::vector<std::string> lines = closing_screen_lines(recordings, stream, handing_over, cut_short);
    std::vector<Row> rows;
    for (const std::string& line : lines) {
      for (std::string_view piece : wrapped_rows(line, wrap_width)) {
        rows.push_back({piece, ImGui::CalcTextSize(piece.data(), piece.data() + piece.size()).x});
      }
    }
    const float row_height = ImGui::GetTextLineHeight();
    float y = std::max(0.0f, (size.y - row_height * static_cast<float>(rows.size())) * 0.5f);
    for (const Row& row : rows) {
      ImGui::SetCursorPos(ImVec2(std::max(0.0f, (size.x - row.width) * 0.5f), y));
      ImGui::TextUnformatted(row.text.data(), row.text.data() + row.text.size());
      y += row_height;
    }
    for (const std::string& line : lines) probe_item(line);
    ImGui::PopFont();
  }
  ImGui::End();
  if (!toasts.empty()) draw_toasts(toasts);
}

// ---- Pictures ----

std::string write_window_picture(const std::filesystem::path& path, const WindowPicture& picture) {
  if (picture.width == 0 || picture.height == 0) return "the window picture was empty";
  std::string ext = utf8_of(path.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  const std::string file = utf8_of(path);  // stb writes UTF-8 names on both systems
  int ok = 0;
  if (ext == ".jpg" || ext == ".jpeg") {
    ok = stbi_write_jpg(file.c_str(), w, h, 4, picture.pixels.data(), 92);
  } else if (ext == ".bmp") {
    ok = stbi_write_bmp(file.c_str(), w, h, 4, picture.pixels.data());
  } else {
    ok = stbi_write_png(file.c_str(), w, h, 4, picture.pixels.data(), w * 4);
  }
  return ok ? std::string() : "could not write " + file;
}

}  // namespace vesperine
