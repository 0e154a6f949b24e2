// Encoder sessions: one FFmpeg process that turns the stream picture and the
// stream bus into H.264 + AAC, live to the destinations or into an MP4 file.
//
// Threads of one session (all detached, never joined), with their names:
//   sound-socket writer  "enc-sound": connects to FFmpeg's sound input, writes
//                        the sink's blocks; a recording's from its spool,
//                        filled by
//   sound keeper         "enc-sound-keep" (recordings): takes the sink's blocks
//                        at once into the spool, however far behind FFmpeg is
//   picture-pipe writer  "enc-pictures": writes the paced pictures, each with
//                        its time, into FFmpeg's standard input, then the tail
//                        that stop_encoder left it in `feed`
//   progress reader      "enc-progress": FFmpeg's "-progress" keys on its
//                        standard output
//   message-line reader  "enc-messages": FFmpeg's messages on standard error;
//                        decides how it ended
//   watcher              "enc-watcher", after a stop: waits for FFmpeg to
//                        finish; a recording's is ended only once it has shown
//                        no sign of work for kRecordingQuiet, however
//                        long it takes; a live one after kLiveStop, so
//                        the viewers' stream ends with the service instead of
//                        a backlog
// Each holds shared references to the members it uses, so the session record may
// go while they finish.
//
// Lock order: the engine's session list, then `status` (released at once), then
// `pacing`, then `feed`; the loss counter's lock is taken last and alone. `process` is only nested by the
// watcher's kill path, around `status` (to say FFmpeg is being ended before it is).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_engine.h"
#include "platform/channel.h"
#include "engine/services.h"
#include "platform/process.h"
#include "stream/encoder_args.h"
#include "stream/picture_pacing.h"
#include "stream/picture_stream.h"
#include "audio/sound_pacing.h"

namespace vesperine {

enum class StreamPhase { Starting, Live, Stopping, Ended, Failed };

inline constexpr std::size_t kKeptLogLines = 60;
// How long a stopped live encoder may go on sending what it still holds.
inline constexpr Nanoseconds kLiveStop = 2s;
// A stopped recording's FFmpeg is ended only after this long with no sign of
// work: no progress, no picture read, its file not growing. A working one
// shows one of them every second or so however slow the computer, and ending
// it cuts short the one thing the operator cannot do again, so the figure is
// generous: a whole minute of nothing is a hung disk or a hung encoder.
inline constexpr Nanoseconds kRecordingQuiet = 60s;

// Why a live session failed when its only server's certificate was refused.
inline constexpr const char* kCertificateFailureReason =
    "The server's certificate could not be verified, so the stream key was not sent";

struct StreamStatus {
  std::optional<Nanoseconds> paused_at;  // program-clock start of the current pause
  std::deque<std::string> log;      // FFmpeg's messages, keys masked, oldest first, at most 60
  std::vector<std::uint64_t> lost;  // failed tee outputs, counted from 0 in `names` order
  std::vector<std::uint64_t> unverified;  // those of `lost` whose server's certificate was refused
  bool certificate_refused = false;       // a refused certificate not yet tied to a tee output
  StreamPhase phase = StreamPhase::Starting;
  std::string reason;               // why, when phase is Failed
  // The watcher ended FFmpeg after a stop, before it had finished: set just
  // before the kill, so while the phase is still Stopping it says FFmpeg is
  // being ended and the watcher has yet to say how it ended.
  bool killed = false;
  // Why FFmpeg failed to finish after a stop (it crashed or was ended from
  // outside, ended with an error, or could not write its file), in words that
  // follow "failed while it was being finished: "; set by the watcher.
  std::optional<std::string> finish_failure;
  // What FFmpeg's lines said of its end, noted as each line is read: only
  // the last kKeptLogLines are kept, and a failure said early must not scroll
  // away behind the lines that follow it.
  std::optional<std::string> write_failure;  // the first line that said a write to its output failed
  bool disk_full = false;                    // one said so for want of room (full disk, quota)
  bool ended_from_outside = false;           // it said a signal ended it ("received signal 15")
  bool messages_ended = false;      // FFmpeg's error output has been read to its end
  // The stream time the pictures reach at the stop (set by stop_encoder): as
  // much as a recording's finished file holds.
  std::optional<Nanoseconds> stream_at_stop;
  // A stopped recording's watcher: program clock when it last saw FFmpeg at
  // work (progress, a picture read, its file growing); set from the stop on.
  std::optional<Nanoseconds> working_at;
  std::uint64_t frames = 0;
  Nanoseconds started{0};           // program clock at creation
  Nanoseconds paused_total{0};      // in completed pauses
  float fps = 0.0f;
  float bitrate_kbps = 0.0f;
  float speed = 0.0f;
  // FFmpeg's output time at its last report, and the program clock when it
  // last moved: how far it got against the wall clock says whether it keeps
  // up now, where `speed` averages over the whole run, start-up included.
  std::optional<Nanoseconds> out_time;
  Nanoseconds out_time_at{0};
  // Program clock at FFmpeg's newest progress line. It reports every second
  // or so while it works, however slowly, and nothing while opening an
  // output holds it (connecting to a destination, waiting for its answer).
  std::optional<Nanoseconds> reported_at;
  // Program clock when FFmpeg took the sound connection: it opens its inputs
  // first, so only from then on can opening an output hold it.
  std::optional<Nanoseconds> sound_taken_at;
};

// How long the session has run, paused time left out (for "mm:ss" displays).
Nanoseconds stream_elapsed(const StreamStatus& status, Nanoseconds now);

struct SharedStreamStatus {
  mutable std::mutex mutex;
  StreamStatus value;  // guarded by mutex
  std::function<void()> on_change;  // immutable after construction (SessionParams::on_change)

  // Applies `change` under the lock; tells on_change (outside the lock) when
  // the phase or the lost destinations changed.
  template <typename Change>
  void update(Change&& change) {
    bool changed = false;
    {
      std::lock_guard lock(mutex);
      const StreamPhase phase = value.phase;
      const std::size_t lost = value.lost.size();
      change(value);
      changed = value.phase != phase || value.lost.size() != lost;
    }
    if (changed && on_change) on_change();
  }

  StreamStatus copy() const {
    std::lock_guard lock(mutex);
    return value;
  }
};

// What the picture-pipe writer shares with the session.
struct PictureFeed {
  // What it still writes after the channel closes: the newest picture once
  // more at the slot of the stop, so that the pictures reach as far as the
  // sound.
  std::mutex mutex;
  StreamPicture tail;           // guarded by mutex
  std::uint64_t tail_slot = 0;  // guarded by mutex
  // Set when a live session stops: the pictures still queued are not written,
  // since the viewers' stream ends now.
  std::atomic<bool> drop_queued{false};
  std::atomic<std::uint64_t> written{0};  // pictures written into FFmpeg's input
  // Set while the writer holds a picture it has not handed over yet; clear
  // while it waits for one (the sound sink's; see AudioSink::pictures_behind).
  std::shared_ptr<std::atomic<bool>> pictures_behind = std::make_shared<std::atomic<bool>>(true);
  // The writer still has pictures for FFmpeg: it has started and not yet
  // closed FFmpeg's input. Those it holds die with the program.
  std::atomic<bool> handing_over{false};
  std::atomic<std::uint64_t> unsent_at_stop{0};  // pictures still queued when the live stream ended
  // What FFmpeg is doing, as the writer and the progress reader find it.
  EncoderTimeline timeline;
  // immutable after construction
  bool live = false;  // give up pictures that waited too long (kStaleLivePicture)
  std::shared_ptr<PictureLossCounter> losses;  // the session's
};

// What the sound-socket writer shares with the session. A recording's writer
// keeps every block in a SoundSpool (stream/sound_spool.h) and hands it all to
// FFmpeg, at the stop too, however far behind FFmpeg is.
struct SoundFeed {
  // The writer still has sound for FFmpeg: from the start until it has handed
  // over all that was kept at the stop (or FFmpeg took no more). What it still
  // holds dies with the program.
  std::atomic<bool> handing_over{false};
  std::atomic<std::uint64_t> written{0};  // blocks written into FFmpeg's sound input
  std::atomic<std::uint64_t> waiting{0};  // blocks kept for FFmpeg, not yet written
  // Blocks the spool's file could not give back: FFmpeg got silence in their place.
  std::atomic<std::uint64_t> unreadable{0};
  // immutable after construction
  std::optional<std::filesystem::path> spool_file;  // a recording's: where its sound goes past memory
  std::optional<std::size_t> spool_memory_blocks;    // none: the spool's own limit
  std::shared_ptr<std::atomic<std::uint64_t>> lost_blocks;  // the sink's (AudioSink)
  std::shared_ptr<std::atomic<std::int64_t>> left_out_ns;   // the sink's (AudioSink)
};

class EncoderSession final : public EncoderSink {
 public:
  // True while the phase is Starting or Live.
  bool encoder_running() const override;
  // Offers the picture once, stamped with the slot of the compositor tick
  // that made it (`tick_ns`, when the tick was due): however late the tick ran,
  // every tick's picture has its own slot. Never blocks, never copies. A
  // picture the channel refuses (FFmpeg is behind) is lost and counted,
  // and so is every slot no tick came for (the compositor stalled): the stream
  // then shows the previous picture a little longer, the sound still in step.
  void push_stream_frame(const StreamPicture& picture, std::int64_t tick_ns) override;

  StreamStatus status_copy() const { return status->copy(); }
  // Pictures lost plus sound blocks lost for good.
  std::uint64_t lost_items() const { return losses->snapshot().lost + sound_lost->load(); }
  PictureLosses picture_losses() const { return losses->snapshot(); }
  // Sound missing from what FFmpeg got as the program fell behind: moments
  // lost for good or owed as silence (a recording's pictures leave the lost
  // ones out too).
  Nanoseconds sound_missing() const {
    const std::uint64_t blocks = sound_lost->load() + sound_silenced->load();
    return Nanoseconds(static_cast<std::int64_t>(blocks) * kSoundBlockNs);
  }
  // Sound sent as silence because the spool's file could not give it back.
  Nanoseconds sound_unreadable() const {
    return Nanoseconds(static_cast<std::int64_t>(sound->unreadable.load()) * kSoundBlockNs);
  }
  // Time left out to stay live (a recording: with sound lost for good), and
  // of it, what was left out once FFmpeg's start was over.
  Nanoseconds left_out() const { return Nanoseconds(left_out_ns->load()); }
  Nanoseconds left_out_after_start() const {
    return std::max(Nanoseconds(0), left_out() - Nanoseconds(left_out_starting_ns->load()));
  }
  // True while FFmpeg is held up: it has read no picture for kHeldWrite and
  // its output time has not moved for kStillOutput.
  bool held() const;
  // FFmpeg's first output has come (its output time went past 0): before it
  // the stream is starting. Decided by the timeline alone, whoever asks.
  bool output_started() const { return feed->timeline.output_started().has_value(); }
  // True once FFmpeg has exited (or was ended) and the watcher let it go: its
  // file is then complete, as far as it will ever be.
  bool ffmpeg_exited() const;
  // Takes the counts and flags its sound sink shares with the mixer, before
  // the sink joins the mixer's list.
  void share_sink(const AudioSink& sink);

  // immutable after construction
  std::string label;
  std::vector<std::string> names;
  std::optional<std::filesystem::path> file;
  std::string encoder;  // FFmpeg's name of the video encoder it was started with
  std::uint64_t id = 0;
  std::uint32_t width = 0, height = 0;

  // shared with the threads (each member locks itself)
  std::shared_ptr<SharedStreamStatus> status;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<std::atomic<bool>> paused;
  // Pictures that never reached FFmpeg, and whose doing that was.
  std::shared_ptr<PictureLossCounter> losses = std::make_shared<PictureLossCounter>();
  std::shared_ptr<std::atomic<std::uint64_t>> sound_lost;
  std::shared_ptr<std::atomic<std::uint64_t>> sound_silenced = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The sound sink's: set until FFmpeg's start is over, and what it left out meanwhile.
  std::shared_ptr<std::atomic<bool>> starting = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<std::int64_t>> left_out_starting_ns = std::make_shared<std::atomic<std::int64_t>>(0);
  // Time the live stream left out to keep its delay bounded (the sound sink's):
  // its pictures leave it out too, as they leave out a pause.
  std::shared_ptr<std::atomic<std::int64_t>> left_out_ns = std::make_shared<std::atomic<std::int64_t>>(0);
  // When the live stream left that time out (the sound sink's).
  std::shared_ptr<LeftOutTimes> left_out_times = std::make_shared<LeftOutTimes>();
  std::shared_ptr<ProcessSlot> process;
  std::shared_ptr<PictureFeed> feed = std::make_shared<PictureFeed>();
  std::shared_ptr<SoundFeed> sound = std::make_shared<SoundFeed>();

  // Test seams, set before the stop on the caller's thread and read by
  // stop_encoder: how long a stopped recording's FFmpeg may show no sign of
  // work before it is ended, and what its watcher runs between ending it and
  // saying how it ended (a test holds the watcher there).
  Nanoseconds recording_quiet = kRecordingQuiet;
  std::function<void()> watcher_after_kill;

  // guarded by pacing_mutex: the slots and the sending end of the picture
  // channel (closed by stop_encoder)
  std::mutex pacing_mutex;
  PicturePacer pacing;
};

struct SpawnEncoderResult {
  std::shared_ptr<EncoderSession> session;
  std::string error;  // for the operator, when no session was made
};

// Starts FFmpeg with the full command line, registers the session's sound sink
// with the sound engine and starts the four threads. Does not wait for FFmpeg.
SpawnEncoderResult spawn_encoder(SessionParams params, AudioEngine& audio);

// Pauses or resumes what the session receives; FFmpeg keeps running.
void set_encoder_paused(EncoderSession& session, bool paused);

// Marks the session Stopping, stops its sound and pictures and starts the
// watcher. Returns at once. The newest picture is sent once more at the moment
// of the stop. A recording's FFmpeg then finishes the file; a live session's
// queued pictures are dropped, and its FFmpeg gets kLiveStop to send
// what it holds and is then ended.
void stop_encoder(EncoderSession& session, AudioEngine& audio);

inline bool encoder_running(const EncoderSession& session) { return session.encoder_running(); }

// ---- Pieces of the threads, exposed for tests ----

// Applies one "-progress" line ("key=value") that came at `now`.
void apply_progress_line(StreamStatus& status, std::string_view line, Nanoseconds now = 0s);

// Every form in which FFmpeg may print a key of at least 4 bytes (the key and
// its tee-escaped form), longest first, so a key holding another key is masked whole.
std::vector<std::string> key_mask_forms(const std::vector<std::string>& keys);
std::string mask_stream_keys(std::string line, const std::vector<std::string>& forms);

// True for the lines FFmpeg's TLS libraries print when a server's certificate
// is refused (not from a trusted authority, or not for that host).
bool is_certificate_failure_line(std::string_view line);

// Records one message line (already masked and trimmed; empty lines are skipped).
// A refused certificate is tied to the tee output whose failure FFmpeg reports
// next, which lands in `unverified` as well as `lost`.
void apply_log_line(StreamStatus& status, std::string line);

// How an encoder that ended by itself is reported: the newest logged line that is
// not one of FFmpeg's known harmless warnings, else "The encoder stopped".
std::string encoder_failure_reason(const std::deque<std::string>& log);
// The same for a whole status: a refused certificate that no tee output took
// is the reason, in plain words.
std::string session_failure_reason(const StreamStatus& status);

// Samples as FFmpeg's f32le input reads them (4 bytes each, little-endian), into
// a reused buffer.
void samples_to_f32le(const std::vector<float>& samples, std::vector<unsigned char>& bytes);

// Why a recording's FFmpeg that exited did not finish its work, judged from
// how it exited and what its lines said (`status`' noted failures and its
// last lines); nothing when it finished cleanly. A full disk is named as such:
// it is the one cause the operator can mend.
inline constexpr const char* kDiskFullReason = "the disk it is saved on is full";
std::optional<std::string> finish_failure_reason(const std::optional<ExitStatus>& exit, const StreamStatus& status);

// The first free session number (process-wide, from 1).
std::uint64_t next_session_id();

}  // namespace vesperine
