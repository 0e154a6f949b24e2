#pragma once
// The operator's actions on the App. Every panel, key and window calls these;
// they run on the UI thread and report what happened in toasts.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gui.h"
#include "app/state/library_state.h"
#include "app/state/setup_state.h"
#include "media/device_lists.h"
#include "model/records.h"
#include "platform/file_dialog.h"
#include "stream/encoder_session.h"
#include "stream/recording_check.h"

namespace vesperine {

class App;

// ---- Toasts ----
void push_toast(App& app, std::string text, bool error);

// ---- Live and recording ----
void go_live(App& app);
void end_live(App& app);
// The recordings folder is made and the file named by a job; the recording
// starts when its answer is applied, a frame or so later.
void start_recording(App& app);
// Stops the recording (or calls off one still making its folder); "Recording saved: {file}" follows once its FFmpeg has
// finished the file (the per-frame update watches for it).
void stop_recording(App& app);
// Said from the stop until the file is finished.
inline constexpr const char* kSavingRecordingText = "Saving the recording…";
inline constexpr const char* kNothingRecordedText =
    "Nothing could be recorded: the recording ended before its first picture was saved";
// A finished recording that could not be read back is kept, and said where.
std::string recording_unchecked_text(const std::string& file);
// A recording whose file was gone by the time its FFmpeg had finished.
std::string recording_gone_text(const std::string& file);
// What the operator is told once a stopped recording's FFmpeg has exited and
// its file was looked into.
struct FinishedRecording {
  std::string file;
  RecordingFacts facts;
  std::optional<std::string> stopped_because;  // it ended by itself, for this reason
  bool cut_short = false;                      // its FFmpeg was ended while it finished the file
  std::optional<double> total_s;               // the stream time at the stop, all it should hold
  std::optional<double> out_time_s;            // FFmpeg's last output time
  std::uint64_t dropped = 0;                   // pictures it never got
  std::optional<std::string> finish_failure;   // its FFmpeg failed while it finished the file, and why
  double sound_missing_s = 0.0;                // sound it never got, or got as silence, as the computer fell behind
  bool disk_full = false;                      // FFmpeg said its disk was full
  bool removed = false;                        // it held nothing of the service, so its file was removed
  double sound_unreadable_s = 0.0;             // sound its file beside it could not give back: silence in its place
  std::optional<std::string> not_opened{};     // what its FFmpeg could not open at its start (start_fault_text)
};
// A finished recording's file is removed when it holds nothing of the service:
// no picture, and, where its FFmpeg failed or was ended while it finished, not
// even a fragment begun (what such a file holds may still be saved by hand).
bool recording_holds_nothing(const RecordingFacts& facts, bool finish_went_wrong);
struct RecordingWords {
  std::string text;
  bool error = false;
};
RecordingWords finished_recording_words(const FinishedRecording& finished);
// The recording's own losses while it runs, beside the live stream's.
std::string recording_dropped_text(std::uint64_t dropped);
// An encoder that cannot keep up, in words the operator can act on; at 720p
// there is no smaller picture size left to choose.
inline constexpr const char* kFallingBehindStart = "This computer can't keep up with the stream";
inline constexpr const char* kFallingBehindRecordingStart = "This computer can't keep up with the recording";
// `live`: a live stream is on; else only the recording falls behind.
std::string falling_behind_text(bool hd1080, bool live = true);
// A live stream whose FFmpeg has put out nothing yet is still starting: it
// loads, opens its encoder and connects to the destinations. Said once it has
// taken kStillStartingS. A destination is said to be slow to answer only when
// FFmpeg is seen to wait on one: past kSlowToAnswerS, and silent for
// kSilentOnOutputS once its inputs are open (opening an output holds FFmpeg
// whole: it neither reads a picture nor reports, where a slow computer's
// FFmpeg encoding its first seconds goes on doing both; before its inputs
// are open it is loading). Named only when FFmpeg's own lines say which
// (`not_answering`: those it gave up on). Never a hold: a destination slow to
// answer may yet take it.
inline constexpr double kStillStartingS = 5.0;
inline constexpr double kSlowToAnswerS = 15.0;
inline constexpr double kSilentOnOutputS = 10.0;
struct StartLook {
  double waited_s = 0.0;  // since GO LIVE
  // Since FFmpeg last read a picture or reported, or took its sound
  // connection, while a picture waits for it; 0 while none waits, and
  // before it took that connection.
  double silent_s = 0.0;
  std::vector<std::string> not_answering;
};
bool waits_on_destination(const StartLook& start);
std::string still_starting_text(const StartLook& start);
// Pictures lost while FFmpeg waited for a destination: `names` are those known
// to have held it; none when that cannot be known.
std::string held_by_destination_text(const std::vector<std::string>& names);
// What FFmpeg's lines say it could not open at its start: its `encoder`
// (FFmpeg's name; said as "Quality & FFmpeg" lists it) or one of the inputs
// Vesperine feeds it, with what to do, as words that follow "could not start: "
// or "Nothing could be recorded: "; none when they say neither.
std::optional<std::string> start_fault_text(const std::deque<std::string>& log, std::string_view encoder);
// Why the live stream stopped by itself, in plain words. When FFmpeg failed on
// its outputs, `stopped` are the destinations that had still taken the
// stream; FFmpeg's own line stays under "Live encoder messages". `under_way`:
// FFmpeg had put out its first pictures; before that the stream could not
// start, and what went wrong is said where FFmpeg's lines tell it: its
// `encoder` (FFmpeg's name; said as "Quality & FFmpeg" lists it) or an input
// that could not be opened, else what the server answered (the connection
// refused, the stream key refused, the stream refused in its own words, the
// server not found or not answering).
std::string live_stopped_text(const StreamStatus& status, const std::string& reason,
                              const std::vector<std::string>& stopped, bool under_way, std::string_view encoder);
// What GO LIVE says when no destination is ready: what is wrong with the
// address of one that is switched on and has its key, else what to do first.
std::string no_destination_ready_text(const std::vector<Destination>& destinations);
// Why a held session ended by itself: none while Starting, Live or Stopping;
// "the encoder closed" when Ended; the failure text when Failed.
std::optional<std::string> on_encoder_closed(const StreamStatus& status);
// The error toast for one destination lost while the others go on; a refused
// server certificate is said in plain words. `under_way`: the stream is past
// its start, so the others are live; while it starts they are not yet.
std::string lost_destination_text(const std::string& name, bool certificate_refused, bool under_way);

// ---- Break, music and microphone ----
void start_break(App& app);
void end_break(App& app);
void play_music_track(App& app, std::size_t index);
void start_mic(App& app);
// Asks the sound engine to open the saved microphone now.
void open_microphone(App& app);

// ---- Slides, media and saving ----
void show_slide(App& app, std::optional<Slide> slide);
void goto_slide(App& app, std::int32_t offset);
void set_slides(App& app, std::string title, std::vector<Slide> list, std::optional<std::size_t> focus);
// Makes the chapter's slides in the current translation and replaces the slide
// list with them; with `show`, puts the selected slide (or the first) on the
// outputs and remembers the passage. An empty chapter only moves the Bible
// position and gives an error toast. The one road from every Bible control.
void show_passage(App& app, std::uint8_t book, std::uint16_t chapter, std::optional<std::uint16_t> verse,
                  std::optional<std::uint16_t> end_verse, bool show);
void add_media_files(App& app, const std::vector<std::string>& paths);
void open_capture_picker(App& app);
// Saves now (closing Stream setup, saving or removing a song): the UI thread
// copies what is saved and a job writes it. Asked while a save is being
// written, the newest copy is written right after it.
void save_now(App& app);
// The periodic save, written the same way; nothing new starts while a save is under way.
void save_in_background(App& app);
// The save at exit: waits for a save under way, then writes on the UI thread
// before returning, so nothing is left for a job the program may not wait for.
void save_at_exit(App& app);
void wait_for_background_save(App& app);
// Looks for FFmpeg again from the configured path, off the UI thread; the
// answer replaces `ffmpeg` and the engine's FFmpeg location when it arrives.
void refresh_ffmpeg(App& app);
inline constexpr const char* kStillLookingForFfmpegText =
    "Vesperine is still looking for FFmpeg. Try again in a moment.";
// For an action that needs FFmpeg when there is none: while a search runs, says
// so in a toast and returns true (the action waits for the operator to try again).
bool still_looking_for_ffmpeg(App& app);

// ---- Views ----
void open_setup(App& app, SetupPage page);
// Closes Stream setup and saves at once.
void close_setup(App& app);
void open_library_tab(App& app, LibraryTab tab);

// ---- Files ----
// Opens a native file dialog as a job; `done` gets the chosen paths (none when
// cancelled) in the frame the answer arrives. One dialog at a time: false (and
// an error toast) while another is open.
bool open_file_dialog(App& app, FileDialogRequest request, std::function<void(App&, FileDialogAnswer)> done);

// ---- Jobs and outputs ----
// Starts the audio-device list job unless one is already pending. A listing
// that fails or takes longer than the time-out reports as a failure, so the next
// refresh can start.
inline constexpr double kAudioDeviceListTimeoutS = 10.0;
void spawn_audio_device_refresh(App& app);
// Starts a detached job that lists the displays into the App's shared list.
void spawn_display_refresh(App& app);
// Toggles the in-church output window (full screen on the projector's display when there is one).
void open_projector_output(App& app);
// The display holding the centre of the main window's last known rectangle.
std::optional<std::size_t> display_of_window(const App& app);

// The answer of a camera search: merges the operator's added sources, stores the
// list and tells the operator what changed.
void apply_camera_list(App& app, std::vector<SourceChoice> received);

// ---- Keys ----
struct SlideKeys {
  bool next = false, previous = false, black = false, escape = false;
};
SlideKeys read_slide_keys(const GuiContext& gui);

// Texts the operator sees from these actions, where tests and other panels need them.
inline constexpr const char* kMusicFailedText =
    "Couldn't play the break music. Check the music files are still on this computer.";

}  // namespace vesperine
