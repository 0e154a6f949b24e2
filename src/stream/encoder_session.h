// Encoder sessions: one FFmpeg process that turns the stream picture and the
// stream bus into H.264 + AAC, live to the destinations or into an MP4 file.
//
// Threads of one session (all detached, unnamed, never joined):
//   sound-socket writer  connects to FFmpeg's sound input, writes the sink's blocks
//   picture-pipe writer  writes the paced pictures into FFmpeg's standard input,
//                        then the `tail` that stop_encoder left it
//   progress reader      FFmpeg's "-progress" keys on its standard output
//   message-line reader  FFmpeg's messages on standard error; decides how it ended
//   watcher              after a stop: waits for FFmpeg to finish; kills it once
//                        its progress has stood still for 10 s (60 s at most)
// Each holds shared references to the members it uses, so the session record may
// go while they finish.
//
// Lock order: the engine's session list, then `status` (released at once), then
// `pictures`, then `pacing`, then `tail`. `process` is only nested by the
// watcher's kill path.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/channel.h"
#include "engine/services.h"
#include "platform/process.h"
#include "stream/encoder_args.h"

namespace vesperine {

enum class StreamPhase { Starting, Live, Stopping, Ended, Failed };

inline constexpr std::size_t kPictureChannelSize = 45;
inline constexpr std::size_t kKeptLogLines = 60;
inline constexpr std::uint64_t kMaxPicturesPerCall = 300;
// Pictures still due when a session stops that are still written (the newest
// picture repeated) so the file's pictures last as long as its sound: as many
// as the pacing ever keeps due, which even an FFmpeg at a third of real time
// finishes, with the 45 queued ones, well within the watcher's 60 s limit.
inline constexpr std::uint64_t kMaxTailPictures = kMaxPicturesPerCall;

// Why a live session failed when its only server's certificate was refused.
inline constexpr const char* kCertificateFailureReason =
    "The server's certificate could not be verified, so the stream key was not sent";

struct StreamStatus {
  std::optional<double> paused_at;  // program-clock start of the current pause
  std::deque<std::string> log;      // FFmpeg's messages, keys masked, oldest first, at most 60
  std::vector<std::uint64_t> lost;  // failed tee outputs, counted from 0 in `names` order
  std::vector<std::uint64_t> unverified;  // those of `lost` whose server's certificate was refused
  bool certificate_refused = false;       // a refused certificate not yet tied to a tee output
  StreamPhase phase = StreamPhase::Starting;
  std::string reason;               // why, when phase is Failed
  std::uint64_t frames = 0;
  double started = 0.0;             // program clock at creation
  double paused_total = 0.0;        // seconds in completed pauses
  float fps = 0.0f;
  float bitrate_kbps = 0.0f;
  float speed = 0.0f;
};

// Seconds the session has run, paused time left out (for "mm:ss" displays).
double stream_elapsed_seconds(const StreamStatus& status, double now);

struct SharedStreamStatus {
  mutable std::mutex mutex;
  StreamStatus value;  // guarded by mutex

  StreamStatus copy() const {
    std::lock_guard lock(mutex);
    return value;
  }
};

struct PacingState {
  std::optional<double> start;    // program clock of the first picture handed over
  std::uint64_t frames_sent = 0;  // pictures handed to the channel or the tail, plus pictures dropped
  StreamPicture last;             // the newest picture offered (a shared reference, not a copy)
};

// What the picture-pipe writer still writes after the channel closes: the
// pictures that were due at the stop but had not fit into the channel.
struct PictureTail {
  std::mutex mutex;
  StreamPicture picture;    // guarded by mutex
  std::uint64_t count = 0;  // guarded by mutex
};

class EncoderSession final : public EncoderSink {
 public:
  // True while the phase is Starting or Live.
  bool encoder_running() const override;
  // Offers the picture as many times as frames are due at 30 per second of
  // unpaused time; never blocks, never copies.
  void push_stream_frame(const StreamPicture& picture) override;

  StreamStatus status_copy() const { return status->copy(); }
  // Pictures skipped by the pacing plus sound blocks lost for good.
  std::uint64_t dropped_items() const { return dropped->load() + missed->load(); }

  // immutable after construction
  std::string label;
  std::vector<std::string> names;
  std::optional<std::filesystem::path> file;
  std::uint64_t id = 0;
  std::uint32_t width = 0, height = 0;

  // shared with the threads (each member locks itself)
  std::shared_ptr<SharedStreamStatus> status;
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<std::atomic<bool>> paused;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<std::uint64_t>> missed;
  std::shared_ptr<ProcessSlot> process;
  std::shared_ptr<PictureTail> tail = std::make_shared<PictureTail>();

  // guarded by pictures_mutex: the sending end of the picture channel; taken out by stop_encoder
  std::mutex pictures_mutex;
  std::optional<Sender<StreamPicture>> pictures;

  // guarded by pacing_mutex (nested inside pictures_mutex)
  std::mutex pacing_mutex;
  PacingState pacing;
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
// watcher. Returns at once. The pictures due by now that FFmpeg has not taken
// yet (it encodes slower than real time under load) are still written, at most
// kMaxTailPictures; any beyond are counted as dropped.
void stop_encoder(EncoderSession& session, AudioEngine& audio);

inline bool encoder_running(const EncoderSession& session) { return session.encoder_running(); }

// ---- Pieces of the threads, exposed for tests ----

// Applies one "-progress" line ("key=value").
void apply_progress_line(StreamStatus& status, std::string_view line);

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

// The first free session number (process-wide, from 1).
std::uint64_t next_session_id();

}  // namespace vesperine
