// How the stream picture is paced into an encoder, in one place: which slot
// each compositor tick's picture takes, what waits while FFmpeg takes nothing,
// which picture is given up, and whose fault every picture lost is.
//
// Slot n of a session is n/30 s of unpaused time after its first picture. A
// picture takes the slot of the tick that made it (the time the tick was due),
// however late the tick ran, so every tick has its own slot and the pictures
// stay in step with the sound, which leaves paused time out in the same way.
//
// Two halves, each used by one thread:
//   PicturePacer  the compositor's side (`push_stream_frame`), under the
//                 session's pacing lock: slots, the picture waiting for room
//                 in the channel, the picture that stands at the stop.
//   LateRule      the picture writer's side ("enc-pictures"): which queued
//                 picture is written and which given up as late.
// They share a PictureLossCounter, which counts what the viewers never see and
// says whose doing it was.
//
// A picture given up for the same picture (a slide that stays on air) is no
// loss: the viewers see the same picture in that slot either way. Neither is
// a second picture for a slot already taken (a resume landing a tick in the
// slot before it): the one picture skipped is counted apart, the grid stays.
// Repeats are not all skipped, though: FFmpeg makes key frames only at the
// pictures it gets, so one goes to it at least every kRepeatAfterSlots.
//
// FFmpeg's start-up is no measure of the computer either: until its first
// output it loads, opens its encoder and connects to its destinations, and the
// pictures that wait meanwhile are given up as they go stale; for its first
// seconds of output it works off what queued and its encoder warms up, taking
// a burst of pictures and then none for a while. What that costs is counted
// apart, as the start's.
//
// What a destination costs is its own: pictures given up while FFmpeg read
// nothing because an output held it up (opening a destination that does not
// answer, a network that does not take the stream), and while it worked off
// the backlog of that hold, are counted as held, never as the computer's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/channel.h"
#include "engine/services.h"
#include "stream/picture_stream.h"

namespace vesperine {

using Nanoseconds = std::chrono::nanoseconds;
using namespace std::chrono_literals;

inline constexpr std::size_t kPictureChannelSize = 45;
// A picture for the live stream that waited longer than this for a slow FFmpeg
// is given up when a newer one follows: the viewers would only see it later
// and later. (A recording takes every picture.)
inline constexpr Nanoseconds kStaleLivePicture = 500ms;
// A picture write that has not finished after this long, while FFmpeg's output
// time has stood still for kStillOutput, means FFmpeg does nothing at all: an
// output holds it up. A slow encoder still moves its output time.
inline constexpr Nanoseconds kHeldWrite = 1s;
inline constexpr Nanoseconds kStillOutput = 1500ms;
// After a hold FFmpeg works off what queued meanwhile; its pictures given up
// until it writes one well on time again (one that waited kOnTimeAgain at
// most), for at most kCatchUpLimit, are the hold's. While it works off the
// backlog the pictures wait about kStaleLivePicture, and the ticks' lateness
// puts one just inside the limit now and then: that one is no sign the
// backlog is gone.
inline constexpr Nanoseconds kCatchUpLimit = 5s;
inline constexpr Nanoseconds kOnTimeAgain = kStaleLivePicture / 2;
// FFmpeg makes a key frame at its first picture at or past every 2 s of stream
// time, and none while it gets no picture; platforms want one at least every
// 4 s, and a viewer who joins waits for the next. So a late repeat of the same
// picture is written all the same once the newest picture written is this many
// slots behind: no 2 s of the stream go without a picture, and key frames land
// at most 3.5 s apart, with room to spare for slots that never reach the writer.
inline constexpr std::uint64_t kRepeatAfterSlots = kPicturesPerSecond * 3 / 2;
// FFmpeg's first output time this long is still its start.
inline constexpr Nanoseconds kWarmUp = 5s;
// Before a hold FFmpeg slows down as its output fills (a server that stopped
// reading takes what fits in the network's buffers first): the computer's
// losses this long before the blocked write began are the hold's too.
inline constexpr Nanoseconds kOnsetLimit = 5s;

// Pictures on their way to FFmpeg: one picture shown over `count` slots from
// `slot` on. Usually one slot; a picture that had to wait for room and stayed
// the same picture covers the slots it waited for, so a still picture is never
// lost to a hold-up and costs no more memory for it.
struct TimedPicture {
  StreamPicture picture;
  std::uint64_t slot = 0;
  std::uint64_t count = 1;
  Nanoseconds offered{0};  // program clock when the pacing took the first of them
};

// The slot a picture of `elapsed` unpaused time starts in: the nearest slot
// boundary. Not the floor: the compositor's period is a hair short of 1/30 s
// and its ticks sit right on the boundaries.
std::uint64_t slot_at(Nanoseconds elapsed);
// The last slot that has begun after `elapsed`.
std::uint64_t slot_begun(Nanoseconds elapsed);

// Pictures that never reached FFmpeg, read as one snapshot.
struct PictureLosses {
  std::uint64_t lost = 0;       // the viewers never get them (given up, or no tick came for the slot)
  std::uint64_t held = 0;       // of `lost`: a destination's doing (a hold-up and its backlog)
  std::uint64_t undecided = 0;  // of `lost`: given up during a write that may yet turn out a hold
  std::uint64_t starting = 0;   // of `lost`: FFmpeg's start-up (before its first output, and its backlog)
  std::uint64_t skipped = 0;    // not lost: the same picture again, or a second picture for a slot
  std::uint64_t missed = 0;     // of `lost`: slots no tick came for (the compositor stalled)
  std::uint64_t stalls = 0;     // how many times that happened

  // The computer's doing: the rest of `lost`, never below zero.
  std::uint64_t computer() const { return lost - std::min(lost, held + undecided + starting); }
  // Of those, the pictures the encoder's side gave up (not stalls).
  std::uint64_t computer_given_up() const { return computer() - std::min(computer(), missed); }
};

enum class LossCause {
  Computer,     // FFmpeg is behind, or the compositor stalled
  Held,         // FFmpeg is held up by an output, or works off a hold's backlog
  DuringWrite,  // a picture write is under way: the write's end tells which of the two
  Starting,     // FFmpeg has put out nothing yet: loading, opening its encoder and outputs
};

// Shared by the session, the pacer and the writer; each call locks.
class PictureLossCounter {
 public:
  // `write_started_ns` names the write for DuringWrite; `at_ns` is when (the
  // program clock), for a hold found later to have begun before it.
  void lose(std::uint64_t n, LossCause cause, std::int64_t write_started_ns = 0, std::int64_t at_ns = 0);
  void skip(std::uint64_t n);
  // `n` slots no tick came for, in one stall of the compositor.
  void miss(std::uint64_t n);
  // The write begun at `started_ns` is over: its undecided losses are the
  // hold's when it was one, else the computer's. A hold also takes the
  // computer's losses of the kOnsetLimit before that write: an output that
  // stops taking the stream slows FFmpeg before it stops it.
  void write_ended(std::int64_t started_ns, bool was_hold);
  PictureLosses snapshot() const;

 private:
  mutable std::mutex mutex_;
  // guarded by mutex_
  PictureLosses losses_;
  std::int64_t undecided_write_ = 0;  // the write the undecided losses wait for
  std::int64_t decided_write_ = 0;    // the last write that ended, and what it was
  bool decided_hold_ = false;
  std::deque<std::pair<std::int64_t, std::uint64_t>> recent_computer_;  // (when, how many), the last seconds
};

// One compositor tick's picture as the pacer sees it.
struct PacingTick {
  StreamPicture picture;
  Nanoseconds due{0};     // when the tick was due (program clock)
  Nanoseconds paused{0};  // the session's completed pauses so far
  Nanoseconds now{0};     // program clock
  LossCause cause = LossCause::Computer;  // what a picture given up now is counted as
  std::int64_t write_started_ns = 0;      // for DuringWrite
};

// The compositor's side. Owned by the session, used under its pacing lock.
class PicturePacer {
 public:
  PicturePacer() = default;
  explicit PicturePacer(Sender<TimedPicture> sender) : sender_(std::move(sender)) {}

  // Gives the tick's picture its slot and offers it to the channel. Never
  // blocks. A full channel keeps the picture waiting while the ticks bring the
  // same picture; another picture coming first gives it up.
  void offer(const PacingTick& tick, PictureLossCounter& losses);

  // What stands at the stop: the newest picture, at the slot of the stop.
  struct Tail {
    StreamPicture picture;
    std::uint64_t slot = 0;
  };
  // Closes the channel. A recording keeps the waiting picture if there is
  // room (else it is lost); the live stream drops it with its queue
  // (`dropped_at_stop`). Gives the tail for the writer, when there was a picture.
  struct Stopped {
    std::optional<Tail> tail;
    // The channel's sending end, for the caller to drop once the writer has
    // been told what to do with the queue: dropping it closes the channel.
    std::optional<Sender<TimedPicture>> sender;
  };
  Stopped stop(Nanoseconds now, Nanoseconds paused, bool recording, PictureLossCounter& losses,
               std::atomic<std::uint64_t>& dropped_at_stop);

  bool open() const { return sender_.has_value(); }
  std::optional<Nanoseconds> start() const { return start_; }
  std::uint64_t next_slot() const { return next_slot_; }
  std::uint64_t pictures_sent() const { return pictures_sent_; }  // to the channel or as the tail
  std::uint64_t slots_missed() const { return slots_missed_; }    // no tick came for them (in `lost`)

 private:
  void sent(const TimedPicture& p);

  std::optional<Sender<TimedPicture>> sender_;
  std::optional<Nanoseconds> start_;  // the tick of the first picture
  Nanoseconds paused_before_{0};      // pauses completed before the first picture
  Nanoseconds paused_last_{0};        // the pauses as of the newest picture
  std::uint64_t next_slot_ = 0;       // slots before it have had their picture, or were lost
  std::uint64_t pictures_sent_ = 0;
  std::uint64_t last_slot_ = 0;       // the newest slot handed over
  std::uint64_t slots_missed_ = 0;
  StreamPicture last_;                // the newest picture offered (a reference, not a copy)
  std::optional<TimedPicture> waiting_;
};

// The writer's side: which queued picture is written, and which given up.
class LateRule {
 public:
  explicit LateRule(bool live) : live_(live) {}

  enum class Next { Nothing, Same, Other };  // what follows the picture in the queue
  enum class Verdict { Write, Skip, GiveUp };
  // A live picture that waited past kStaleLivePicture is given up when another
  // follows (skipped when the same one follows, unless kRepeatAfterSlots have
  // passed since the last picture written). The newest is written however
  // late, or a starved encoder would get no picture at all. Pictures offered
  // before FFmpeg read again after a hold waited for it, not for a slow
  // encoder: they are written. `next` is asked only for a late picture.
  // `slot` is the picture's; every Write verdict is taken as written. Without
  // a slot a late repeat is always skipped.
  Verdict judge(Nanoseconds offered, Nanoseconds now, const std::function<Next()>& next,
                std::optional<std::uint64_t> slot = std::nullopt);
  // A write ended at `ended`; `was_hold` when FFmpeg read nothing meanwhile
  // (write_was_hold): its backlog is worked off from then.
  void write_ended(Nanoseconds ended, bool was_hold);
  // FFmpeg's output time went past 0 (seen at `at`).
  void output_started(Nanoseconds at);
  // FFmpeg works off a hold's backlog from the hold's end until a picture is
  // written well on time again, at most kCatchUpLimit: until this time (0: not).
  Nanoseconds catch_up_until() const;
  // FFmpeg is still starting until its first output and for kWarmUp after:
  // until this time (max: no output yet). One picture written on time is no
  // sign that the start is over: a warming encoder takes a burst, then none.
  Nanoseconds starting_until() const;
  // Whose doing a picture given up now is.
  LossCause cause(Nanoseconds now) const;

 private:
  Verdict verdict(Nanoseconds offered, Nanoseconds now, const std::function<Next()>& next,
                  std::optional<std::uint64_t> slot);

  bool live_;
  std::optional<std::uint64_t> written_slot_;  // of the newest picture written
  std::optional<Nanoseconds> hold_ended_;      // when FFmpeg last read again after a hold
  bool behind_since_hold_ = false;
  std::optional<Nanoseconds> output_started_;
};

// What FFmpeg is doing as the pacing sees it, which says whose a picture
// given up now is. Until its first output FFmpeg loads, opens its encoder and
// connects to its destinations, however long that takes: nothing then is a
// hold (a destination slow to answer at the start is the start's).
enum class EncoderState {
  Starting,    // no output yet, or its encoder warms up after the first
  Held,        // an output holds it up: it reads nothing, its output stands
  CatchingUp,  // it works off a hold's backlog
  Running,
};
// What the session's threads share about FFmpeg, all on the program clock in
// ns (0: not yet, or none).
struct EncoderLook {
  std::int64_t now_ns = 0;
  std::int64_t output_started_ns = 0;  // its output time first went past 0
  std::int64_t starting_until_ns = std::numeric_limits<std::int64_t>::max();  // LateRule::starting_until
  std::int64_t catch_up_until_ns = 0;  // LateRule::catch_up_until
  std::int64_t write_started_ns = 0;   // the picture write under way
  std::int64_t output_moved_ns = 0;    // its output time last moved
};
EncoderState encoder_state(const EncoderLook& look);
// Whose doing a picture given up now would be, in that state: during a write
// under way while it runs, the write's end decides.
LossCause loss_cause(EncoderState state, std::int64_t write_started_ns);
// Whether a picture write from `started_ns` to `ended_ns` was a hold: it
// lasted kHeldWrite while FFmpeg did nothing at all (seen held meanwhile, at
// `hold_seen_ns`, or its output standing still at the end), and it began
// after FFmpeg's first output.
bool write_was_hold(std::int64_t started_ns, std::int64_t ended_ns, std::int64_t hold_seen_ns,
                    std::int64_t output_moved_ns, std::int64_t output_started_ns);

// True when a write begun at `write_started` (0: none under way) has gone on
// for kHeldWrite while FFmpeg's output last moved at `output_moved` or before,
// kStillOutput ago.
bool write_is_held(std::int64_t write_started_ns, std::int64_t output_moved_ns, std::int64_t now_ns);
// True when FFmpeg's output time has not moved for kStillOutput: FFmpeg
// reports it every second (half a second when older) while anything comes out.
bool output_stands_still(std::int64_t output_moved_ns, std::int64_t now_ns);

}  // namespace vesperine
