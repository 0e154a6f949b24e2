#pragma once
// The application record the shell drives on the UI thread: everything the main
// window works with, built once in a fixed order and taken down by on_exit.
// Only the UI thread touches it; background jobs get copies and hand their
// answers back through `jobs`, never holding the App.
//
// ---- Where UI state lives ----
// - Shared state, read or written by more than one view or by the actions (the
//   slide list, the selections, the open windows and tabs, the typed texts the
//   Parts of the design name, the pending jobs): members of App, below, with the
//   names the design gives them.
// - What one area keeps for itself between frames (scroll positions, edit
//   buffers, per-frame caches, open popups, texture bookkeeping): that area's
//   struct in `ui` (LibraryState, CentreState, SourcesState, OutputsState,
//   RightState, SetupState, DialogState, StatusBarState), defined in
//   app/state/ so the App holds them without including any area.
// - What is on air and in the sound engine: read once per frame into `frame`
//   (app/frame.h). Views that only show read it; nothing copies the live state
//   again for showing.
// - Tabs and pages are enum classes (LibraryTab, SetupPage, RightTab).
//
// ---- How a view is written ----
// - Texts and looks are pure functions, table-tested without drawing.
// - The view draws from `app.frame`, the App's members and its own area state,
//   and returns what the operator asked for as actions (an enum or a small
//   struct); one apply function per view carries them out on the App, as
//   press_top_bar_button does for the top bar. Text fields may edit their own
//   buffers in place; anything that changes what is on air, the saved data, or
//   another view goes through an action. No view keeps a pointer to the App.
// - One view opens another through a function (open_setup, open_library_tab),
//   never by writing the other's fields.
// - Work that may block (lists, probes, checks, saving, file dialogs) runs
//   through `jobs` (app/jobs.h); its answer is applied on the UI thread.
// - Widgets come from app/widgets/ (palette, buttons, chips, layout helpers,
//   icons); each reports its label to the test probe, so tests click by label.
//
// The operator's actions (go live, breaks, slides, saving, ...) are free
// functions on the App, declared in app/actions.h, so every panel can call them.
//
// ---- Which folder includes which ----
// src/app is the kernel the areas build on (App, Frame, jobs, actions, widgets,
// the areas' state); src/ui_* are the areas; src/shell lays the areas out in
// the main window (main window, top bar, status bar, right column, the per-frame
// App::update). Includes run one way only, shell -> areas -> kernel: an area
// never includes another area or the shell, the kernel never includes an area
// or the shell (tests/include_direction.py checks it). Where one area needs
// another drawn beside it, the shell draws both.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/frame.h"
#include "app/gui.h"
#include "app/jobs.h"
#include "app/launch_args.h"
#include "app/theme.h"
#include "app/toasts.h"
#include "app/ui_state.h"
#include "audio/audio_engine.h"
#include "audio/devices.h"
#include "bible/bible.h"
#include "engine/compositor_thread.h"
#include "engine/engine.h"
#include "media/device_lists.h"
#include "media/ffmpeg_discovery.h"
#include "media/player_registry.h"
#include "media/system_devices.h"
#include "model/records.h"
#include "model/saved.h"
#include "platform/file_dialog.h"
#include "platform/folders.h"
#include "stream/destinations.h"
#include "stream/encoder_session.h"
#include "stream/keep_up.h"

namespace vesperine {

// How an output window is open: a plain window, a small one on top, or full
// screen on a display (index from 0).
struct OutputWindowMode {
  enum class Kind { Window, Mini, Full };
  Kind kind = Kind::Window;
  std::size_t display = 0;  // Full only
  bool operator==(const OutputWindowMode&) const = default;
};

// What App construction takes from its surroundings. The product uses the
// defaults; tests point the folders into a temporary place and choose which
// threads and jobs run.
struct AppEnv {
  KnownFolders folders = system_known_folders();
  std::function<std::optional<FfmpegInfo>(std::string_view configured)> find_ffmpeg =
      [](std::string_view configured) { return vesperine::find_ffmpeg(configured); };
  // The product looks for FFmpeg as a job while the first frames show; tests that
  // want it found before they start ask for the search inside construction.
  bool find_ffmpeg_in_background = true;
  RendererFactory renderer;                  // empty: the full output renderer
  bool keep_compositor_handle = false;       // tests stop the compositor with the App
  bool start_sound = true;                   // the mixer and the device thread
  bool start_device_jobs = true;             // display list and audio-device list refreshes
  std::function<std::vector<DisplayInfo>()> list_displays = [] { return vesperine::list_displays(); };
  // Native file dialogs; tests answer them with a fake.
  std::function<FileDialogAnswer(const FileDialogRequest&)> file_dialog =
      [](const FileDialogRequest& request) { return run_file_dialog(request); };
  // The camera search and the capture picker's screen and window listing (run as jobs).
  std::function<std::vector<SourceChoice>(const std::filesystem::path& ffmpeg)> list_cameras =
      [](const std::filesystem::path& ffmpeg) { return list_capture_devices(ffmpeg); };
  std::function<CaptureChoices()> list_capture_choices = [] { return capture_choices(); };
  // The built-in Bibles; the program starts unpacking them before its window opens.
  std::function<std::vector<Bible>()> built_in_bibles = [] { return load_built_in_bibles(); };
};

// A stopped recording whose FFmpeg is still finishing the file, kept until the
// operator has been told how it ended.
struct RecordingBeingSaved {
  std::shared_ptr<EncoderSession> session;
  std::optional<std::string> stopped_because;  // it ended by itself, for this reason
  bool checking = false;  // FFmpeg has exited; its file is being looked into
};

// The editor of "Edit slides": which song it edits and the working copy.
struct SlideEditor {
  std::optional<std::size_t> song_index;  // none: a new song
  Song song;
};

// The operator's widths of the two side columns; kept between frames.
struct PanelWidths {
  float library = 372.0f;
  float graphics = 352.0f;
};

// A preview texture and the frame last uploaded into it.
struct PreviewTexture {
  std::uint64_t texture = 0;
  SharedFrame frame;
};

// The embedded faces of the main window's theme.
FontFiles theme_font_files();

class App final : public GuiApp {
 public:
  App(GuiContext& gui, LaunchArgs args, AppEnv env = {});
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void update(GuiContext& gui) override;
  bool update_outputs(GuiContext& gui) override;
  void on_exit() override;
  bool exit_finished() override;

  // ---- This frame, the areas' own state, background jobs ----
  Frame frame;  // read at the start of every update
  UiState ui;
  Jobs jobs;
  std::function<FileDialogAnswer(const FileDialogRequest&)> file_dialog;
  std::function<std::vector<SourceChoice>(const std::filesystem::path&)> list_cameras;
  std::function<CaptureChoices()> list_capture_choices;

  // ---- Shared services and saved data ----
  SharedEngine engine;
  Settings settings;
  Library library;
  std::vector<Bible> bibles;
  std::optional<FfmpegInfo> ffmpeg;
  std::shared_ptr<EncoderSession> live_session;
  // The last live session's status as it ended, for "Live encoder messages"
  // once it is gone; kept until the next GO LIVE.
  std::optional<StreamStatus> last_live_status;
  std::shared_ptr<EncoderSession> recording_session;
  // A recording whose folder is being made off the UI thread; its session
  // starts when the answer comes, unless a stop came first (each start and
  // stop counts in recording_starts).
  JobHandle recording_folder_pending;
  std::uint64_t recording_starts = 0;
  // Recordings stopped whose FFmpeg is still finishing the file, oldest first;
  // each is said to be saved only once its FFmpeg has exited and its file was
  // looked into.
  std::vector<RecordingBeingSaved> saving_recordings;
  // Whether the live and the recording encoder keep up, fed once a frame.
  KeepUpWatch live_keep_up, recording_keep_up;
  double falling_behind_seen_at = -std::numeric_limits<double>::max();  // last frame found behind
  std::string falling_behind_said;  // the warning last said in a toast
  std::map<std::size_t, DestinationCheck> check_results;
  // Pending jobs (see `jobs`): at most one of each runs; cleared when its answer is applied.
  JobHandle audio_devices_pending;
  JobHandle camera_list_pending;
  JobHandle save_pending;    // the save being written off the UI thread
  // The newest save asked for while another was being written; written next.
  std::shared_ptr<const Saved> save_queued;
  JobHandle ffmpeg_pending;  // the search at start-up, "Look again" and a chosen FFmpeg file
  // The displays the output-window pickers offer. UI thread only: a refresh job
  // lists them off the thread and hands the list back to the per-frame update.
  std::vector<DisplayInfo> display_list;
  std::vector<Toast> toasts;
  // Wakes the main window from another thread (an encoder session that ended by itself).
  std::function<void()> wake_window;
  double last_save = 0.0;
  bool fresh_start = false;

  // ---- Pictures and previews ----
  std::array<std::optional<std::uint64_t>, 2> textures;  // 0 "screen", 1 "stream"
  std::uint64_t shown_publish_count = 0;
  std::map<std::string, PreviewTexture> preview_textures;
  float pixels_per_point = 1.0f;

  // ---- Slides and library column ----
  std::vector<Slide> slides;
  std::string slides_title;
  std::optional<std::size_t> shown_slide;
  std::optional<std::size_t> selected_slide;
  bool scroll_to_selected = true;
  // The passage or word-search field held the keyboard when last drawn: the
  // arrows and Page Up/Down still step the slides (set by the layout, read by the keys).
  bool stepping_field_focused = false;
  std::string reference_text;
  std::string search_text;
  std::vector<std::size_t> search_hits;
  std::vector<std::string> recent_passages;
  std::uint8_t bible_book = 42;
  std::uint16_t bible_chapter = 3;
  std::string song_filter;
  std::optional<std::size_t> selected_song;
  std::optional<SlideEditor> slide_editor;
  bool library_visible = true;
  LibraryTab library_tab = LibraryTab::Bible;
  RightTab right_tab = RightTab::Graphics;
  std::set<std::pair<RightTab, std::string>> open_sections{
      {RightTab::Graphics, "Lower third"}, {RightTab::Sound, "Microphone"}, {RightTab::Look, "Text"}};
  std::uint8_t look_output = 0;
  std::string caption_input;    // the typed-caption field
  std::size_t script_pos = 0;   // next line of the prepared caption script
  std::string new_ad_headline;
  std::string new_ad_details;
  Color new_ad_colour{40, 90, 150};
  std::string bible_file_status;

  // ---- Sources, sound and outputs ----
  std::vector<SourceChoice> strip_sources;
  std::vector<SourceChoice> added_sources;
  std::vector<CaptureChoice> capture_choices;
  std::string capture_note;
  std::string capture_search;
  bool capture_picker_open = false;
  std::optional<Background> selected_source;
  bool cameras_listed = false;
  bool sources_view_open = false;
  double probe_started_at = -std::numeric_limits<double>::max();
  bool probe_asked = false;
  std::vector<std::string> microphone_names;
  std::vector<std::string> speaker_names;
  bool microphone_applied = true;
  std::optional<std::size_t> music_index;
  std::uint64_t music_failures = 0;
  std::array<std::optional<OutputWindowMode>, 2> output_windows;
  std::optional<WindowRect> window_rect;
  std::uint8_t place = 0;
  Transition transition = Transition::Fade;

  // ---- Top bar and windows ----
  bool setup_open = false;
  SetupPage setup_page = SetupPage::Destinations;
  std::optional<std::size_t> shown_key;  // the destination whose stream key Stream setup shows in clear
  bool confirm_end_open = false;
  float live_controls_width = 750.0f;

  // ---- Capture run ----
  std::optional<std::filesystem::path> screenshot_path;
  bool screenshot_requested = false;
  std::uint64_t frame_count = 0;

  // ---- Beyond the record: how this run saves and shuts down ----
  SavedFile saved_file;
  // How saves reach the settings file, called on a job's thread (and at exit on
  // the UI thread); tests hold a write back to see that the UI goes on meanwhile.
  std::function<bool(const Saved&)> write_saved_file = [this](const Saved& saved) {
    return saved_file.write_saved(saved);
  };
  bool save_failing = false;  // the current streak of failed saves was reported
  // Failed tee outputs of the live session already reported, by destination index.
  std::set<std::uint64_t> reported_lost;
  // Sessions stopped at exit whose FFmpeg is still finishing its file.
  std::vector<std::shared_ptr<EncoderSession>> closing_sessions;
  std::optional<double> exit_started_at;
  // When the closing screen first had to say that a recording was cut short
  // or failed as it was finished: the window stays that long for it to be read.
  std::optional<double> exit_told_at;
  // The monitors as the window system lists them ("X,Y,W,H,True|False" lines),
  // read on the UI thread; none when the shell cannot list them.
  std::function<std::optional<std::string>()> monitor_source;
  // How this run looks for FFmpeg (at start-up and on "Look again").
  std::function<std::optional<FfmpegInfo>(std::string_view)> ffmpeg_finder;
  // How much of a recording's sound waits in memory for a slow FFmpeg before
  // its spool's file takes the rest; none: the spool's own two minutes. Tests
  // make it small to run the file in a short recording.
  std::optional<std::size_t> recording_spool_memory_blocks;

  // The engine's player registry with its stop operations.
  MediaPlayers& players() { return *players_; }
  const MediaPlayers& players() const { return *players_; }

 private:
  void lay_out_main_window(GuiContext& gui);
  void upload_output_pictures(GuiContext& gui);
  void take_finished_music();
  void collect_ended_sessions();
  void watch_encoders(double now);
  void read_keys(GuiContext& gui);
  void update_previews(GuiContext& gui);
  void capture_run(GuiContext& gui);
  void draw_closing_screen();

  ThemeFonts fonts_;
  std::shared_ptr<MediaPlayers> players_;  // the engine's registry, with its stop operations
  PanelWidths panel_widths_;  // the side columns as the operator dragged them
  std::unique_ptr<CompositorThread> compositor_;  // only when the environment keeps it
};

// What the window says while Vesperine closes, line by line: the files whose
// FFmpeg is still finishing them (it carries on after Vesperine has closed),
// and whether the live stream's is still ending. `handing_over`: how far a
// recording's pictures have got while Vesperine still hands them over.
// `cut_short`: what is said of each recording whose FFmpeg was ended, or
// failed, while it finished the file (what the file holds, and where).
std::vector<std::string> closing_screen_lines(const std::vector<std::string>& recordings, bool stream,
                                              const std::optional<std::string>& handing_over = std::nullopt,
                                              const std::vector<std::string>& cut_short = {});

// Writes an opaque RGBA picture in the format the path's extension names (PNG unless
// it says .jpg/.jpeg/.bmp). Returns an empty string, or why it failed.
std::string write_window_picture(const std::filesystem::path& path, const WindowPicture& picture);

}  // namespace vesperine
