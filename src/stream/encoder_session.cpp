#include "stream/encoder_session.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/clock.h"
#include "platform/net.h"
#include "model/text_util.h"
#include "platform/text_path.h"
#include "platform/thread_name.h"
#include "stream/sound_spool.h"

namespace vesperine {

namespace {

using namespace std::chrono_literals;

// FFmpeg has 16 s to connect for its sound, looked for every 50 ms.
constexpr int kConnectAttempts = 320;
constexpr auto kConnectPause = 50ms;
constexpr auto kWatcherPoll = 100ms;
constexpr auto kExitGrace = 300ms;
// FFmpeg can take a moment to exit after closing its error output (finishing a
// file); a clean exit within this time is still a clean exit.
constexpr auto kExitPollLimit = 2000ms;
constexpr auto kExitPoll = 50ms;
constexpr std::string_view kMask = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";  // four U+2022

// Lines FFmpeg prints on a healthy start, on a slow machine or for an older
// option name; never the reason for a failure.
constexpr std::string_view kHarmlessWarnings[] = {"Guessed Channel Layout", "Thread message queue blocking",
                                                  "-vsync is deprecated"};
// What FFmpeg 7 and newer print after the line that says what went wrong
// ("Unknown encoder 'x'", "Error opening output rtmp://…: Connection refused").
constexpr std::string_view kFollowUpLines[] = {"Error selecting an encoder", "Error opening output file",
                                               "Error opening input file", "Conversion failed!"};
// What FFmpeg says when a write to its output fails: for want of room, and
// otherwise.
constexpr std::string_view kDiskFullLines[] = {"No space left on device", "Disk quota exceeded"};
constexpr std::string_view kWriteErrorLines[] = {"Error writing trailer", "Input/output error", "I/O error",
                                                 "Error writing", "Error closing file"};
// What FFmpeg says when a signal ends it ("Exiting normally, received signal 15.").
constexpr std::string_view kSignalledLine = "received signal";
constexpr std::string_view kEndedFromOutside = "FFmpeg was ended by another program or the system";

std::atomic<std::uint64_t> g_session_counter{0};

bool says_any(std::string_view line, const auto& phrases) {
  return std::any_of(std::begin(phrases), std::end(phrases),
                     [&](std::string_view p) { return line.find(p) != std::string_view::npos; });
}

// The signals another program or the system ends a process with (their POSIX
// numbers: hang-up, interrupt, kill, terminate), as opposed to a crash.
bool is_ending_signal(int signal) { return signal == 1 || signal == 2 || signal == 9 || signal == 15; }

bool is_running_phase(StreamPhase p) { return p == StreamPhase::Starting || p == StreamPhase::Live; }

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

float parse_f32(std::string_view s) {
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return 0.0f;
  float v = 0.0f;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0.0f;
  return v;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// ---- Thread bodies ----

// A recording's keeper: the sink's blocks into the spool as they come, so the
// mixer never finds the channel full however long FFmpeg takes; the spool is
// closed once the channel closes at the stop.
void sound_keeper(std::shared_ptr<Receiver<SoundBlock>> blocks, std::shared_ptr<SoundSpool> spool,
                  std::shared_ptr<SoundFeed> feed) {
  name_this_thread("enc-sound-keep");
  while (auto block = blocks->recv()) {
    if (!spool->push(*block)) {
      // No room for it in memory or on disk: the pictures leave the same
      // moment out, so the file stays in step.
      feed->lost_blocks->fetch_add(1);
      feed->left_out_ns->fetch_add(kSoundBlockNs);
    }
    feed->waiting.store(spool->waiting_blocks());
  }
  spool->close();
}

// FFmpeg's connection to the session's sound listener, taken while the session
// is starting. The listener goes with this call: one connection is all it is for.
// Empty when FFmpeg did not come in time or the session stopped starting.
Socket accept_sound_connection(LoopbackListener listener, SharedStreamStatus& status) {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    {
      std::lock_guard lock(status.mutex);
      if (status.value.phase != StreamPhase::Starting) return Socket();
    }
    Socket socket = listener.accept(static_cast<int>(kConnectPause.count()));
    if (socket) return socket;
  }
  return Socket();
}

void audio_socket_writer(Receiver<SoundBlock> blocks, std::shared_ptr<SharedStreamStatus> status,
                         std::shared_ptr<std::atomic<bool>> running, LoopbackListener listener, bool live,
                         std::shared_ptr<SoundFeed> feed) {
  name_this_thread("enc-sound");
  // However it ends, the writer holds nothing for FFmpeg any more.
  struct Done {
    SoundFeed& feed;
    ~Done() { feed.handing_over.store(false); }
  } done{*feed};
  Socket socket = accept_sound_connection(std::move(listener), *status);
  if (!socket) {
    status->update([](StreamStatus& s) {
      if (s.phase == StreamPhase::Starting) {
        s.phase = StreamPhase::Failed;
        s.reason = "The encoder did not open its sound input";
      }
    });
    return;
  }
  socket.set_nodelay();
  // The live sound's backlog is to show in the program's own queue, where it
  // is bounded, not hide in a socket buffer that grows by itself.
  if (live) socket.set_send_buffer(kLiveSoundSocketBytes);
  std::vector<unsigned char> bytes;
  bytes.reserve(4096);
  // A recording keeps every moment: its blocks wait in the spool, not in the
  // sink's channel, for as long as FFmpeg is behind, and all of them are
  // written before the socket closes.
  std::shared_ptr<SoundSpool> spool;
  auto shared_blocks = std::make_shared<Receiver<SoundBlock>>(std::move(blocks));
  if (!live && feed->spool_file) {
    spool = std::make_shared<SoundSpool>(*feed->spool_file, feed->spool_memory_blocks.value_or(kSpoolMemoryBlocks));
    try {
      std::thread(sound_keeper, shared_blocks, spool, feed).detach();
    } catch (const std::system_error&) {
      spool.reset();  // no thread to spare: the blocks go straight from the channel
    }
  }
  running->store(true);
  status->update([](StreamStatus& s) { s.sound_taken_at = clock_now(); });
  if (spool) {
    shared_blocks.reset();
    std::vector<float> samples;
    for (;;) {
      const SoundSpool::Pop got = spool->pop(samples, 1000ms);
      if (got == SoundSpool::Pop::Ended) break;
      if (got == SoundSpool::Pop::Empty) continue;
      samples_to_f32le(samples, bytes);
      if (!socket.send_all(bytes.data(), bytes.size())) {
        spool->abandon();  // FFmpeg is gone
        break;
      }
      feed->written.fetch_add(1);
      feed->waiting.store(spool->waiting_blocks());
      feed->unreadable.store(spool->unreadable_blocks());
    }
    return;
  }
  while (auto block = shared_blocks->recv()) {
    samples_to_f32le(**block, bytes);
    if (!socket.send_all(bytes.data(), bytes.size())) break;
    feed->written.fetch_add(1);
  }
}

void video_pipe_writer(Receiver<TimedPicture> pictures, std::shared_ptr<PictureFeed> feed, UniqueFd stdin_pipe,
                       std::uint32_t width, std::uint32_t height) {
  name_this_thread("enc-pictures");
  std::optional<std::uint64_t> last_slot;  // of the newest picture written
  EncoderTimeline& timeline = feed->timeline;
  LateRule rule(feed->live, timeline);
  PictureLossCounter& losses = *feed->losses;
  const auto write_bytes = [&](const unsigned char* data, std::size_t size) {
    timeline.write_began(clock_now());
    const bool ok = write_all(stdin_pipe.get(), data, size);
    // FFmpeg read nothing for a long while and now reads again: what was lost
    // meanwhile, and what it loses working off the backlog, is the hold's.
    const EncoderTimeline::WriteEnd end = timeline.write_ended(clock_now());
    losses.write_ended(end.began, end.was_hold);
    return ok;
  };
  const auto write_picture = [&](const StreamPicture& picture, std::uint64_t slot) {
    const std::vector<unsigned char> header = picture_block_header(slot, picture->size());
    const bool ok = write_bytes(header.data(), header.size()) && write_bytes(picture->data(), picture->size());
    if (ok) {
      feed->written.fetch_add(1);
      last_slot = slot;
    }
    return ok;
  };
  const std::vector<unsigned char> header = picture_stream_header(width, height);
  bool failed = !write_bytes(header.data(), header.size());
  constexpr auto kSlot = std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(1.0 / kPicturesPerSecond));
  std::optional<TimedPicture> taken;  // the next picture, already taken from the queue
  std::uint64_t left_in_hand = 0;     // of the entry whose write failed, the slots not written
  while (!failed && !feed->drop_queued.load()) {
    std::optional<TimedPicture> picture;
    if (taken) {
      picture = std::exchange(taken, std::nullopt);
    } else if (TimedPicture queued; pictures.try_recv(queued) == RecvStatus::Received) {
      picture = std::move(queued);
    } else {
      // Nothing to hand over: FFmpeg is not behind on pictures.
      feed->pictures_behind->store(false);
      picture = pictures.recv();
    }
    feed->pictures_behind->store(true);
    if (!picture) break;
    if (feed->drop_queued.load()) {
      feed->unsent_at_stop.fetch_add(picture->count);
      break;
    }
    for (std::uint64_t i = 0; i < picture->count && !failed; ++i) {
      const auto next = [&] {
        if (i + 1 < picture->count) return LateRule::Next::Same;
        TimedPicture newer;
        if (!taken && pictures.try_recv(newer) == RecvStatus::Received) taken = std::move(newer);
        if (!taken) return LateRule::Next::Nothing;
        return taken->picture == picture->picture ? LateRule::Next::Same : LateRule::Next::Other;
      };
      const Nanoseconds now = clock_now();
      switch (rule.judge(picture->offered + static_cast<std::int64_t>(i) * kSlot, now, next, picture->slot + i)) {
        case LateRule::Verdict::Write:
          failed = !write_picture(picture->picture, picture->slot + i);
          break;
        case LateRule::Verdict::Repeat:
          losses.repeat(1);
          break;
        case LateRule::Verdict::Lose:
          losses.lose(1, timeline.cause(now).first, now);
          break;
      }
      // FFmpeg is gone (ended at the stop, or failed): the rest of this entry
      // never reaches it either, and is counted with what stayed queued.
      if (failed) left_in_hand = picture->count - i;
    }
  }
  if (failed) {
    // Nobody reads any more: whatever is left is lost, or, at the end of a
    // live stream, dropped with its queue. (The picture whose write failed
    // was not written either.)
    std::uint64_t left = left_in_hand + (taken ? taken->count : 0);
    TimedPicture queued;
    while (pictures.try_recv(queued) == RecvStatus::Received) left += queued.count;
    taken.reset();
    if (feed->drop_queued.load()) {
      feed->unsent_at_stop.fetch_add(left);
    } else {
      losses.lose(left, LossCause::Computer);
    }
  }
  if (taken && feed->drop_queued.load()) feed->unsent_at_stop.fetch_add(taken->count);
  if (feed->drop_queued.load()) {
    // The live stream has ended: what is still queued goes unsent (no picture
    // is added any more: the sending end is gone once the flag is set).
    TimedPicture left;
    while (pictures.try_recv(left) == RecvStatus::Received) feed->unsent_at_stop.fetch_add(left.count);
  }
  // Dropping the receiver refuses further offers.
  pictures = Receiver<TimedPicture>();
  if (!failed) {
    // The channel closed at the stop; stop_encoder set the tail before closing it.
    StreamPicture last;
    std::uint64_t slot = 0;
    {
      std::lock_guard lock(feed->mutex);
      last = std::move(feed->tail);
      slot = feed->tail_slot;
    }
    // Unless the last picture written already stands at the stop (a recording
    // whose queue was written to its end).
    if (last && (!last_slot || slot > *last_slot)) write_picture(last, slot);
  }
  // Closing stdin ends FFmpeg's picture input.
  stdin_pipe.reset();
  feed->handing_over.store(false);
}

void progress_reader(std::shared_ptr<SharedStreamStatus> status, std::shared_ptr<PictureFeed> feed,
                     UniqueFd stdout_pipe) {
  name_this_thread("enc-progress");
  LineReader reader(stdout_pipe.get());
  std::string line;
  // Read to the very end whatever arrives, so FFmpeg never blocks on a full pipe;
  // a line that is not text is passed over.
  while (reader.next(line)) {
    if (!is_valid_utf8(line)) continue;
    const Nanoseconds now = clock_now();
    // Only the output time says FFmpeg got its pictures out: FFmpeg 7 and
    // newer go on encoding (the frame count moves) for a while after an
    // output stops taking them.
    bool moved = false;
    bool past_zero = false;
    status->update([&](StreamStatus& s) {
      const std::optional<Nanoseconds> out_time = s.out_time;
      apply_progress_line(s, line, now);
      moved = s.out_time != out_time;
      past_zero = s.out_time && *s.out_time > 0s;
    });
    if (moved) feed->timeline.output_moved(clock_now(), past_zero);
  }
}

void encoder_log_reader(std::vector<std::string> keys, std::shared_ptr<SharedStreamStatus> status,
                        std::shared_ptr<ProcessSlot> process, UniqueFd stderr_pipe) {
  name_this_thread("enc-messages");
  const std::vector<std::string> forms = key_mask_forms(keys);
  LineReader reader(stderr_pipe.get());
  std::string raw;
  while (reader.next(raw)) {
    std::string line(trim_unicode(to_valid_utf8(raw)));
    if (line.empty()) continue;
    line = mask_stream_keys(std::move(line), forms);
    status->update([&](StreamStatus& s) { apply_log_line(s, std::move(line)); });
  }
  stderr_pipe.reset();
  status->update([](StreamStatus& s) { s.messages_ended = true; });

  std::this_thread::sleep_for(kExitGrace);
  std::optional<ExitStatus> exit;
  const auto give_up = std::chrono::steady_clock::now() + kExitPollLimit;
  for (;;) {
    bool slot_empty = false;
    {
      std::lock_guard lock(process->mutex);
      if (!process->process)
        slot_empty = true;
      else
        exit = process->process->try_wait();
    }
    if (slot_empty || exit || std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(kExitPoll);
  }
  status->update([&](StreamStatus& s) {
    if (!is_running_phase(s.phase)) return;
    if (exit && exit->success()) {
      s.phase = StreamPhase::Ended;
    } else {
      s.phase = StreamPhase::Failed;
      // A kill by a signal leaves no message of its own: the last line would be
      // some unrelated warning.
      const bool by_signal = exit && !exit->exited;
      s.reason = by_signal && is_ending_signal(exit->signal) ? std::string(kEndedFromOutside)
                 : by_signal                                 ? "The encoder stopped"
                                                             : session_failure_reason(s);
    }
  });
}

// What a stopped recording's FFmpeg shows of its work; any change is work.
// Its frame count alone is not enough: the encoder's look-ahead, a slow input
// or the sound still being encoded hold it while the rest moves.
struct WorkSeen {
  std::uint64_t frames = 0;
  std::optional<Nanoseconds> out_time;
  std::uint64_t pictures_read = 0;  // pictures written into its input (it read the ones before)
  std::uint64_t sound_read = 0;     // sound blocks written into its sound input
  std::optional<std::uintmax_t> file_bytes;
  bool operator==(const WorkSeen&) const = default;
};

WorkSeen work_seen(const SharedStreamStatus& status, const PictureFeed& feed, const SoundFeed& sound,
                   const std::optional<std::filesystem::path>& file) {
  WorkSeen seen;
  {
    std::lock_guard lock(status.mutex);
    seen.frames = status.value.frames;
    seen.out_time = status.value.out_time;
  }
  seen.pictures_read = feed.written.load();
  seen.sound_read = sound.written.load();
  if (file) {
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(*file, ec);
    if (!ec) seen.file_bytes = bytes;
  }
  return seen;
}

// How the watcher ends FFmpeg after a stop: a live one at a fixed time, a
// recording only once it has done nothing for a while.
struct WatchRule {
  std::optional<Nanoseconds> limit;  // after the stop, whatever it does
  std::optional<Nanoseconds> quiet;  // with no sign of work (recordings: their file is watched)
  std::function<void()> after_kill;  // EncoderSession::watcher_after_kill
};

void encoder_watcher(std::shared_ptr<ProcessSlot> process, std::shared_ptr<SharedStreamStatus> status,
                     std::shared_ptr<PictureFeed> feed, std::shared_ptr<SoundFeed> sound,
                     std::optional<std::filesystem::path> file, WatchRule rule) {
  name_this_thread("enc-watcher");
  const Nanoseconds started = clock_now();
  Nanoseconds working_at = started;
  WorkSeen seen;
  if (rule.quiet) {
    seen = work_seen(*status, *feed, *sound, file);
    status->update([&](StreamStatus& s) { s.working_at = working_at; });
  }
  bool done = false;
  std::optional<ExitStatus> exit;  // how FFmpeg ended, when the watcher saw it end
  while (!done) {
    std::this_thread::sleep_for(kWatcherPoll);
    {
      std::lock_guard lock(process->mutex);
      if (!process->process) {
        done = true;
      } else if ((exit = process->process->try_wait())) {
        done = true;
      }
    }
    if (done) break;
    const Nanoseconds now = clock_now();
    if (rule.quiet) {
      if (WorkSeen look = work_seen(*status, *feed, *sound, file); look != seen) {
        seen = std::move(look);
        working_at = now;
        status->update([&](StreamStatus& s) { s.working_at = working_at; });
      }
      if (now - working_at >= *rule.quiet) break;
    }
    if (rule.limit && now - started >= *rule.limit) break;
  }
  bool killed = false;
  if (!done) {
    std::lock_guard lock(process->mutex);
    if (process->process) {
      // Said before the kill: the kill ends the hand-over of what is still
      // queued for FFmpeg, and whoever then finds it ended must also find that
      // FFmpeg is being ended, or a program on its way out goes before it can
      // say the recording was cut short.
      {
        std::lock_guard status_lock(status->mutex);
        status->value.killed = true;
      }
      process->process->kill();
      process->process->wait();
      killed = true;
    }
  }
  if (killed && rule.after_kill) rule.after_kill();
  std::optional<std::string> failure;
  if (exit || killed) {
    // Its last lines ("No space left on device", "Error writing trailer")
    // come out as it exits: they are read before it is judged. One that was
    // ended for doing nothing is judged by its lines alone: a full disk can
    // leave FFmpeg stuck rather than ended.
    const auto give_up = std::chrono::steady_clock::now() + kExitPollLimit;
    for (;;) {
      const StreamStatus s = status->copy();
      if (s.messages_ended || std::chrono::steady_clock::now() >= give_up) {
        failure = finish_failure_reason(killed ? std::nullopt : exit, s);
        break;
      }
      std::this_thread::sleep_for(kExitPoll);
    }
  }
  // Said before the process slot empties: whoever finds FFmpeg gone (the App,
  // to check the file) also finds how it ended.
  status->update([&](StreamStatus& s) {
    if (failure && !s.finish_failure) s.finish_failure = std::move(failure);
    if (s.phase == StreamPhase::Stopping) s.phase = StreamPhase::Ended;
  });
  if (killed || exit) {
    std::lock_guard lock(process->mutex);
    process->process.reset();
  }
}

}  // namespace

// ---- Pure pieces ----

Nanoseconds stream_elapsed(const StreamStatus& s, Nanoseconds now) {
  Nanoseconds paused = s.paused_total;
  if (s.paused_at) paused += now - *s.paused_at;
  return std::max(Nanoseconds(0), now - s.started - paused);
}

void apply_progress_line(StreamStatus& s, std::string_view raw, Nanoseconds now) {
  const std::string_view line = trim_unicode(raw);
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view key = line.substr(0, eq);
  const std::string_view value = trim_unicode(line.substr(eq + 1));
  s.reported_at = now;
  if (key == "frame") {
    if (auto n = parse_u64(value)) s.frames = *n;
    if (s.frames > 0 && s.phase == StreamPhase::Starting) s.phase = StreamPhase::Live;
  } else if (key == "fps") {
    s.fps = parse_f32(value);
  } else if (key == "bitrate") {
    std::string_view v = value;
    while (ends_with(v, "kbits/s")) v.remove_suffix(7);
    s.bitrate_kbps = parse_f32(trim_unicode(v));
  } else if (key == "out_time_us" || key == "out_time_ms") {
    // Both are microseconds ("ms" is an old misnomer FFmpeg keeps); "N/A"
    // before the first packet, and nonsense is never taken for progress.
    // `out_time_at` is when the time last moved: FFmpeg 7 and newer go on
    // reporting the same time every second while an output holds them up,
    // and a time that stands is no measure of the encoder's speed.
    if (auto us = parse_u64(value); us && *us < (std::uint64_t{1} << 53)) {
      const Nanoseconds t = std::chrono::microseconds(*us);
      if (s.out_time != t) s.out_time_at = now;
      s.out_time = t;
    }
  } else if (key == "speed") {
    std::string_view v = value;
    while (!v.empty() && v.back() == 'x') v.remove_suffix(1);
    s.speed = parse_f32(trim_unicode(v));
  }
}

std::vector<std::string> key_mask_forms(const std::vector<std::string>& keys) {
  std::vector<std::string> forms;
  auto add = [&](std::string f) {
    if (f.size() >= 4 && std::find(forms.begin(), forms.end(), f) == forms.end()) forms.push_back(std::move(f));
  };
  for (const auto& k : keys) {
    if (k.size() < 4) continue;
    add(k);
    add(escape_tee_url(k));
  }
  std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return forms;
}

std::string mask_stream_keys(std::string line, const std::vector<std::string>& forms) {
  for (const auto& f : forms) {
    std::size_t pos = 0;
    while ((pos = line.find(f, pos)) != std::string::npos) {
      line.replace(pos, f.size(), kMask);
      pos += kMask.size();
    }
  }
  return line;
}

bool is_certificate_failure_line(std::string_view line) {
  // GnuTLS (untrusted, wrong host, no chain at all), OpenSSL, mbedTLS.
  constexpr std::string_view kPhrases[] = {"certificate failed verification", "does not match hostname",
                                           "unable to verify peer certificate", "certificate verify failed",
                                           "certificate verification failed"};
  std::string lower(line);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::any_of(std::begin(kPhrases), std::end(kPhrases),
                     [&](std::string_view p) { return lower.find(p) != std::string::npos; });
}

void apply_log_line(StreamStatus& s, std::string line) {
  if (line.empty()) return;
  if (is_certificate_failure_line(line)) s.certificate_refused = true;
  const bool disk_full = says_any(line, kDiskFullLines);
  if ((disk_full || says_any(line, kWriteErrorLines)) && !s.write_failure) s.write_failure = line;
  s.disk_full = s.disk_full || disk_full;
  s.ended_from_outside = s.ended_from_outside || line.find(kSignalledLine) != std::string::npos;
  constexpr std::string_view kSlave = "Slave muxer #";
  const std::size_t at = line.find(kSlave);
  if (at != std::string::npos) {
    std::size_t i = at + kSlave.size(), j = i;
    while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
    if (j > i) {
      if (auto n = parse_u64(std::string_view(line).substr(i, j - i))) {
        if (std::find(s.lost.begin(), s.lost.end(), *n) == s.lost.end()) {
          s.lost.push_back(*n);
          // The tee opens its outputs one after another, so a refused
          // certificate just before belongs to this output.
          if (s.certificate_refused) s.unverified.push_back(*n);
        }
        s.certificate_refused = false;
      }
    }
  }
  s.log.push_back(std::move(line));
  while (s.log.size() > kKeptLogLines) s.log.pop_front();
}

std::string encoder_failure_reason(const std::deque<std::string>& log) {
  const auto has_any = [](const std::string& line, const auto& parts) {
    return std::any_of(std::begin(parts), std::end(parts),
                       [&](std::string_view w) { return line.find(w) != std::string::npos; });
  };
  // The line that says what went wrong, before the lines that only say that
  // something did; those stand when nothing else does.
  for (const bool skip_follow_ups : {true, false}) {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      if (it->empty() || has_any(*it, kHarmlessWarnings)) continue;
      if (skip_follow_ups && has_any(*it, kFollowUpLines)) continue;
      return *it;
    }
  }
  return "The encoder stopped";
}

std::string session_failure_reason(const StreamStatus& s) {
  if (s.certificate_refused) return kCertificateFailureReason;
  if (s.ended_from_outside) return std::string(kEndedFromOutside);
  return encoder_failure_reason(s.log);
}

void samples_to_f32le(const std::vector<float>& samples, std::vector<unsigned char>& bytes) {
  bytes.resize(samples.size() * 4);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t u;
    std::memcpy(&u, &samples[i], 4);
    bytes[4 * i] = static_cast<unsigned char>(u);
    bytes[4 * i + 1] = static_cast<unsigned char>(u >> 8);
    bytes[4 * i + 2] = static_cast<unsigned char>(u >> 16);
    bytes[4 * i + 3] = static_cast<unsigned char>(u >> 24);
  }
}

std::optional<std::string> finish_failure_reason(const std::optional<ExitStatus>& exit, const StreamStatus& s) {
  // FFmpeg may still exit with 0 after failing to write its file's end.
  if (s.disk_full) return std::string(kDiskFullReason) + ". Make room on it before the next recording";
  if (s.write_failure) return "FFmpeg could not write the file (" + *s.write_failure + ")";
  // Collected elsewhere: how it ended is not known, and its lines said nothing wrong.
  if (!exit || (!exit->exited && exit->signal == 0) || exit->success()) return std::nullopt;
  // FFmpeg catches the polite signals, says so and exits with an error code.
  if (s.ended_from_outside || (!exit->exited && is_ending_signal(exit->signal))) {
    return std::string(kEndedFromOutside) + " before it had finished the file";
  }
  // Windows reports a crash as an exit code of the 0xC0000000 range.
  if (!exit->exited || static_cast<std::uint32_t>(exit->code) >= 0xC0000000u) {
    return std::string("FFmpeg stopped unexpectedly before it had finished the file");
  }
  const std::string reason = encoder_failure_reason(s.log);
  return "FFmpeg ended with an error (" + (reason == "The encoder stopped" ? "code " + std::to_string(exit->code) : reason) +
         ")";
}

std::uint64_t next_session_id() { return g_session_counter.fetch_add(1) + 1; }

// ---- Session ----

bool EncoderSession::encoder_running() const {
  std::lock_guard lock(status->mutex);
  return is_running_phase(status->value.phase);
}

bool EncoderSession::held() const { return feed->timeline.held(clock_now()); }

void EncoderSession::share_sink(const AudioSink& sink) {
  running = sink.running;
  paused = sink.paused;
  sound_lost = sink.lost_blocks;
  sound_silenced = sink.silenced_blocks;
  left_out_ns = sink.left_out_ns;
  left_out_times = sink.left_out_times;
  starting = sink.starting;
  left_out_starting_ns = sink.left_out_starting_ns;
  feed->pictures_behind = sink.pictures_behind;
}

bool EncoderSession::ffmpeg_exited() const {
  std::lock_guard lock(process->mutex);
  return !process->process;
}

void EncoderSession::push_stream_frame(const StreamPicture& picture, std::int64_t tick_ns) {
  if (!running->load()) return;
  // FFmpeg reads fixed-size raw pictures: one of another size would shift every
  // later picture, so it is never sent.
  if (!picture || picture->size() != std::size_t{width} * height * 4) return;
  PacingTick tick;
  {
    // The flag is read with the total: set_encoder_paused changes both under
    // this lock, so no picture is timed by a pause that is over but not counted.
    std::lock_guard lock(status->mutex);
    if (paused->load()) return;
    // The whole program held up for over a second, and the mixer not back
    // yet: the time neither the sound nor the pictures had is left out of
    // both here, before this picture takes its slot, and the mixer follows.
    const std::int64_t cut_ns = left_out_times->picture_placed(
        tick_ns, tick_ns + std::int64_t{1'000'000'000} / kPicturesPerSecond);
    count_held_up(!file.has_value(), cut_ns, *left_out_ns, *starting, *left_out_starting_ns, *sound_lost);
    // Time the live stream left out is left out of its pictures too: what was
    // left out by the time the tick was due, however late it ran. (A
    // recording's lost sound is left out as it is found.)
    const std::int64_t left_out = file ? left_out_ns->load() : left_out_times->total_by(tick_ns);
    tick.paused = status->value.paused_total + Nanoseconds(left_out);
    tick.pauses = status->value.paused_total;
  }
  tick.picture = picture;
  tick.due = Nanoseconds(tick_ns);
  tick.now = clock_now();
  // Whose doing a picture lost now would be.
  std::tie(tick.cause, tick.write) = feed->timeline.cause(tick.now);
  // Sound left out from now on is no longer the start's.
  if (tick.cause != LossCause::Starting) starting->store(false);
  std::lock_guard lock(pacing_mutex);
  pacing.offer(tick, *losses);
}

SpawnEncoderResult spawn_encoder(SessionParams params, AudioEngine& audio) {
  SpawnEncoderResult result;
  // Opened before FFmpeg starts and held until it connects: no other program
  // can be given the port in between.
  LoopbackListener sound_listener(1);
  if (!sound_listener.valid()) {
    result.error = "Could not open FFmpeg's sound input: " + sound_listener.error();
    return result;
  }
  std::vector<std::string> argv;
  argv.push_back(utf8_of(params.ffmpeg));
  for (auto& a : encoder_arguments(params, sound_listener.port())) argv.push_back(std::move(a));

  SpawnOptions options;
  options.stdin_mode = options.stdout_mode = options.stderr_mode = Stdio::Pipe;
  // The pictures' pipe: with the default 64 KB a 1080p picture takes over a
  // hundred blocking writes, and the writer and FFmpeg wake each other for each.
  options.stdin_pipe_bytes = params.picture_pipe_bytes;
  // No parent-death signal: an encoder must be able to finish its file.
  auto spawned = spawn_process(argv, options);
  if (!spawned.ok()) {
    result.error = "Could not start FFmpeg: " + spawned.error;
    return result;
  }
  Process child = std::move(*spawned.process);
  UniqueFd in = child.take_stdin(), out = child.take_stdout(), err = child.take_stderr();
  if (!in || !out || !err) {
    // Never leave a half-started encoder running.
    child.kill();
    child.wait();
    result.error = !in ? "no stdin" : !out ? "no stdout" : "no stderr";
    return result;
  }

  auto session = std::make_shared<EncoderSession>();
  session->id = next_session_id();
  session->label = std::move(params.label);
  session->names = std::move(params.names);
  session->file = std::move(params.file);
  session->encoder = params.encoder;
  session->width = params.width;
  session->height = params.height;
  session->status = std::make_shared<SharedStreamStatus>();
  session->status->value.started = clock_now();
  session->status->on_change = std::move(params.on_change);
  session->process = std::make_shared<ProcessSlot>();
  session->process->process = std::move(child);
  session->feed->live = !session->file.has_value();
  session->feed->losses = session->losses;

  auto [picture_sender, picture_receiver] = make_channel<TimedPicture>(kPictureChannelSize);
  AudioSinkEnds sink = make_audio_sink(session->id, session->feed->live);
  session->share_sink(sink.sink);
  session->sound->lost_blocks = sink.sink.lost_blocks;
  session->sound->left_out_ns = sink.sink.left_out_ns;
  if (session->file) {
    // Beside the recording: the disk meant for it, where a temporary folder may be memory.
    session->sound->spool_file = spool_file_of(*session->file);
    session->sound->spool_memory_blocks = params.spool_memory_blocks;
  }
  audio.add_audio_sink(std::move(sink.sink));

  try {
    session->sound->handing_over.store(true);
    std::thread(audio_socket_writer, std::move(sink.blocks), session->status, session->running,
                std::move(sound_listener), session->feed->live, session->sound)
        .detach();
    session->feed->handing_over.store(true);
    std::thread(video_pipe_writer, std::move(picture_receiver), session->feed, std::move(in), session->width,
                session->height)
        .detach();
    std::thread(progress_reader, session->status, session->feed, std::move(out)).detach();
    std::thread(encoder_log_reader, std::move(params.keys), session->status, session->process, std::move(err))
        .detach();
  } catch (const std::system_error& e) {
    // Out of threads: undo everything rather than leave a session half started.
    session->feed->handing_over.store(false);
    session->sound->handing_over.store(false);
    audio.remove_audio_sink(session->id);
    {
      std::lock_guard lock(session->status->mutex);
      session->status->value.phase = StreamPhase::Failed;
    }
    std::lock_guard lock(session->process->mutex);
    if (session->process->process) {
      session->process->process->kill();
      session->process->process->wait();
      session->process->process.reset();
    }
    result.error = std::string("Could not start the encoder: ") + e.what();
    return result;
  }
  session->pacing = PicturePacer(std::move(picture_sender));
  result.session = std::move(session);
  return result;
}

void set_encoder_paused(EncoderSession& session, bool paused) {
  // The flag, the clock and the total change together under the status lock,
  // where push_stream_frame reads them: a picture pushed in between would
  // otherwise be timed as if the pause had been shown.
  std::lock_guard lock(session.status->mutex);
  const bool was = session.paused->exchange(paused);
  const Nanoseconds now = clock_now();
  StreamStatus& s = session.status->value;
  if (paused && !was) {
    s.paused_at = now;
  } else if (!paused && was) {
    if (s.paused_at) s.paused_total += now - *s.paused_at;
    s.paused_at.reset();
  }
}

void stop_encoder(EncoderSession& session, AudioEngine& audio) {
  const Nanoseconds now = clock_now();
  bool was_running = false;
  Nanoseconds paused{0};
  {
    std::lock_guard lock(session.status->mutex);
    StreamStatus& s = session.status->value;
    was_running = is_running_phase(s.phase);
    if (was_running) s.phase = StreamPhase::Stopping;
    paused = s.paused_total + (s.paused_at ? std::max(Nanoseconds(0), now - *s.paused_at) : 0s) + session.left_out();
  }
  session.running->store(false);
  audio.remove_audio_sink(session.id);
  const bool recording = session.file.has_value();
  PicturePacer::Stopped stopped;
  {
    std::lock_guard lock(session.pacing_mutex);
    stopped = session.pacing.stop(now, paused, recording,
                                  *session.losses, session.feed->unsent_at_stop);
  }
  std::optional<Nanoseconds> stream_at_stop;  // the end of the tail picture's slot
  if (stopped.tail && was_running) {
    stream_at_stop = Nanoseconds(std::chrono::seconds(stopped.tail->slot + 1)) / kPicturesPerSecond;
    std::lock_guard feed_lock(session.feed->mutex);
    session.feed->tail = std::move(stopped.tail->picture);
    session.feed->tail_slot = stopped.tail->slot;
  }
  // The viewers' stream ends now: what is still queued for it is not sent.
  if (!recording) session.feed->drop_queued.store(true);
  stopped.sender.reset();
  if (stream_at_stop) session.status->update([&](StreamStatus& s) { s.stream_at_stop = stream_at_stop; });
  // A recording's FFmpeg finishes its file however long the backlog takes
  // (unless it is hung); a live one's backlog would reach the viewers after the
  // service has ended, so it only gets a moment to send what it holds.
  WatchRule rule;
  if (recording) {
    rule.quiet = session.recording_quiet;
    rule.after_kill = session.watcher_after_kill;
  } else {
    rule.limit = kLiveStop;
  }
  try {
    std::thread(encoder_watcher, session.process, session.status, session.feed, session.sound, session.file,
                rule)
        .detach();
  } catch (const std::system_error&) {
    // No watcher: FFmpeg still ends with its inputs; the phase stays Stopping.
  }
}

}  // namespace vesperine
