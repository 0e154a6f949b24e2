// How the stream picture is paced into an encoder, in one place: which slot
// each compositor tick's picture takes, what waits while FFmpeg takes nothing,
// which picture is lost, and whose fault every picture lost is.
//
// Slot n of a session is n/30 s of unpaused time after its first picture. A
// picture takes the slot of the tick that made it (the time the tick was due),
// however late the tick ran, so every tick has its own slot and the pictures
// stay in step with the sound, which leaves paused time out in the same way.
// What becomes of the sound's blocks is decided by the same words in
// audio/sound_pacing.h, beside the mixer that calls it.
//
// Two halves, each used by one thread:
//   PicturePacer  the compositor's side (`push_stream_frame`), under the
//                 session's pacing lock: slots, the picture waiting for room
//                 in the channel, the picture that stands at the stop.
//   LateRule      the picture writer's side ("enc-pictures"): which queued
//                 picture is written and which is lost as late.
// They share a PictureLossCounter, which counts what the viewers never see and
// says whose doing it was.
//
// The words, in all of the stream code: a picture is *lost* when the viewers
// never get it, because it went stale waiting for FFmpeg or because no tick
// came for its slot (the compositor *stalled*); every lost picture is *held*
// (a destination's doing), *starting* (FFmpeg's start), or the computer's
// (*undecided* for as long as a write under way may still turn out a hold).
// A *repeat* is no loss: a picture left out for the same picture (a slide
// that stays on air), which the viewers see in that slot either way, or a
// second picture for a slot already taken (a resume landing a tick in the
// slot before it), where the grid stays. Repeats are not all left out,
// though: FFmpeg makes key frames only at the pictures it gets, so one goes
// to it at least every kRepeatAfterSlots. Pictures still queued when the live
// stream ends are *unsent*: the stream has ended, nobody misses them.
//
// FFmpeg's start-up is no measure of the computer either: until its first
// output it loads, opens its encoder and connects to its destinations, and the
// pictures that wait meanwhile are lost as they go stale; for its first
// seconds of output it works off what queued and its encoder warms up, taking
// a burst of pictures and then none for a while. What that costs is counted
// apart, as the start's.
//
// What a destination costs is its own: pictures lost while FFmpeg read
// nothing because an output held it up (opening a destination that does not
// answer, a network that does not take the stream), and while it worked off
// the backlog of that hold, are counted as held, never as the computer's.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/channel.h"
#include "engine/services.h"
#include "stream/picture_stream.h"

namespace vesperine {

// Every time in the stream code is a duration: a span, or a moment as the
// time since the program clock's start.
using Nanoseconds = std::chrono::nanoseconds;
using namespace std::chrono_literals;

// The program clock now.
Nanoseconds clock_now();
// Seconds, for the window's texts and FFmpeg's reports.
inline double seconds_of(Nanoseconds d) { return std::chrono::duration<double>(d).count(); }
inline std::optional<double> seconds_of(const std::optional<Nanoseconds>& d) {
  return d ? std::optional<double>(seconds_of(*d)) : std::nullopt;
}
inline Nanoseconds duration_of_seconds(double s) {
  return std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(s));
}

inline constexpr std::size_t kPictureChannelSize = 45;
// A picture for the live stream that waited longer than this for a slow FFmpeg
// is lost when a newer one follows: the viewers would only see it later
// and later. (A recording takes every picture.)
inline constexpr Nanoseconds kStaleLivePicture = 500ms;
// A picture write that has not finished after this long, while FFmpeg's output
// time has stood still for kStillOutput, means FFmpeg does nothing at all: an
// output holds it up. A slow encoder still moves its output time.
inline constexpr Nanoseconds kHeldWrite = 1s;
inline constexpr Nanoseconds kStillOutput = 1500ms;
// After a hold FFmpeg works off what queued meanwhile; its pictures lost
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
// FFmpeg's first output time this long is still its start. A start that took
// long leaves FFmpeg behind after it too (the sound that queued meanwhile
// comes first): the start goes on until a picture is written well on time
// again (kOnTimeAgain), for at most kCatchUpLimit more.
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
  std::uint64_t lost = 0;       // the viewers never get them (gone stale, or no tick came for the slot)
  std::uint64_t held = 0;       // of `lost`: a destination's doing (a hold-up and its backlog)
  std::uint64_t undecided = 0;  // of `lost`: lost during a write that may yet turn out a hold
  std::uint64_t starting = 0;   // of `lost`: FFmpeg's start-up (before its first output, and its backlog)
  std::uint64_t repeats = 0;    // not lost: the same picture again, or a second picture for a slot, left out
  std::uint64_t stalled = 0;    // of `lost`: slots no tick came for (the compositor stalled)
  std::uint64_t stalls = 0;     // how many times that happened

  // The computer's doing: the rest of `lost`, never below zero.
  std::uint64_t computer() const { return lost - std::min(lost, held + undecided + starting); }
  // Of those, the pictures that went stale because FFmpeg was behind (not stalls).
  std::uint64_t computer_behind() const { return computer() - std::min(computer(), stalled); }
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
  // `at` is when (the program clock), for a hold found later to have begun
  // before it; `write` names the write under way, for DuringWrite.
  void lose(std::uint64_t n, LossCause cause, std::optional<Nanoseconds> at = std::nullopt,
            std::optional<Nanoseconds> write = std::nullopt);
  void repeat(std::uint64_t n);
  // `n` slots no tick came for, in one stall of the compositor.
  void stall(std::uint64_t n);
  // The write begun at `began` is over: its undecided losses are the hold's
  // when it was one, else the computer's. A hold also takes the computer's
  // losses of the kOnsetLimit before that write: an output that stops taking
  // the stream slows FFmpeg before it stops it.
  void write_ended(Nanoseconds began, bool was_hold);
  PictureLosses snapshot() const;

 private:
  mutable std::mutex mutex_;
  // guarded by mutex_
  PictureLosses losses_;
  std::optional<Nanoseconds> undecided_write_;  // the write the undecided losses wait for
  std::optional<Nanoseconds> decided_write_;    // the last write that ended, and what it was
  bool decided_hold_ = false;
  std::deque<std::pair<Nanoseconds, std::uint64_t>> recent_computer_;  // (when, how many), the last seconds
};

// One compositor tick's picture as the pacer sees it.
struct PacingTick {
  StreamPicture picture;
  Nanoseconds due{0};     // when the tick was due (program clock)
  Nanoseconds paused{0};  // left out of the pictures so far: the session's completed pauses, and time left out
  Nanoseconds pauses{0};  // of `paused`, the completed pauses alone
  Nanoseconds now{0};     // program clock
  LossCause cause = LossCause::Computer;  // what a picture lost now is counted as
  std::optional<Nanoseconds> write;       // the write under way, for DuringWrite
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
  // (`unsent_at_stop`). Gives the tail for the writer, when there was a picture.
  struct Stopped {
    std::optional<Tail> tail;
    // The channel's sending end, for the caller to drop once the writer has
    // been told what to do with the queue: dropping it closes the channel.
    std::optional<Sender<TimedPicture>> sender;
  };
  Stopped stop(Nanoseconds now, Nanoseconds paused, bool recording, PictureLossCounter& losses,
               std::atomic<std::uint64_t>& unsent_at_stop);

  bool open() const { return sender_.has_value(); }
  std::optional<Nanoseconds> start() const { return start_; }
  std::uint64_t next_slot() const { return next_slot_; }
  std::uint64_t pictures_sent() const { return pictures_sent_; }  // to the channel or as the tail
  std::uint64_t slots_stalled() const { return slots_stalled_; }    // no tick came for them (in `lost`)
  // Every slot no tick came for: the stalled ones, and those the same picture
  // stood for (in `repeats`).
  std::uint64_t slots_without_tick() const { return slots_stalled_ + slots_repeated_; }

 private:
  void sent(const TimedPicture& p);

  std::optional<Sender<TimedPicture>> sender_;
  std::optional<Nanoseconds> start_;  // the tick of the first picture
  Nanoseconds paused_before_{0};      // pauses completed before the first picture
  Nanoseconds pauses_last_{0};        // the completed pauses as of the newest picture
  std::uint64_t next_slot_ = 0;       // slots before it have had their picture, or were lost
  std::uint64_t pictures_sent_ = 0;
  std::uint64_t last_slot_ = 0;       // the newest slot handed over
  std::uint64_t slots_stalled_ = 0;
  std::uint64_t slots_repeated_ = 0;  // no tick came for them, and the same picture stood for them
  StreamPicture last_;                // the newest picture offered (a reference, not a copy)
  std::optional<TimedPicture> waiting_;
};

// What FFmpeg is doing as the pacing sees it, which says whose a picture
// lost now is. Until its first output FFmpeg loads, opens its encoder and
// connects to its destinations, however long that takes: nothing then is a
// hold (a destination slow to answer at the start is the start's).
enum class EncoderState {
  Starting,    // no output yet, or its encoder warms up after the first
  Held,        // an output holds it up: it reads nothing, its output stands
  CatchingUp,  // it works off a hold's backlog
  Running,
};
// What the session's threads know of FFmpeg at one moment, on the program clock.
struct EncoderLook {
  Nanoseconds now{0};
  std::optional<Nanoseconds> output_started;  // its output time first went past 0
  Nanoseconds output_moved{0};                // its output time last moved
  std::optional<Nanoseconds> write;           // the picture write under way began
  std::optional<Nanoseconds> catch_up_until;  // it works off a hold's backlog until then
  std::optional<Nanoseconds> on_time_after_warm_up;  // a picture was first written on time after its warm-up
};
EncoderState encoder_state(const EncoderLook& look);
// When the start ends, as far as `look` knows: the end of the warm-up, or a
// picture written on time after it, or the limit. None before the first output.
std::optional<Nanoseconds> start_end(const EncoderLook& look);
// Whose doing a picture lost now would be, in that state: during a write
// under way while it runs, the write's end decides.
LossCause loss_cause(EncoderState state, std::optional<Nanoseconds> write);
// Whether a picture write from `began` to `ended` was a hold: it lasted
// kHeldWrite while FFmpeg did nothing at all (seen held meanwhile, at
// `hold_seen`, or its output standing still at the end), and it began after
// FFmpeg's first output.
bool write_was_hold(Nanoseconds began, Nanoseconds ended, std::optional<Nanoseconds> hold_seen,
                    Nanoseconds output_moved, std::optional<Nanoseconds> output_started);
// True when a write begun at `write` has gone on for kHeldWrite while FFmpeg's
// output last moved at `output_moved` or before, kStillOutput ago.
bool write_is_held(std::optional<Nanoseconds> write, Nanoseconds output_moved, Nanoseconds now);
// True when FFmpeg's output time has not moved for kStillOutput: FFmpeg
// reports it every second (half a second when older) while anything comes out.
bool output_stands_still(Nanoseconds output_moved, Nanoseconds now);

// FFmpeg's state as the session's threads find it, each from its own side,
// kept in one place and read as one: the progress reader sees its output time
// move, the picture writer sees its writes block and end, and the compositor's
// pacing and the writer ask it whose a picture lost now is. Each call locks.
class EncoderTimeline {
 public:
  // The progress reader: FFmpeg's output time moved at `at`; `past_zero` once
  // it has gone past 0, which is FFmpeg's first output.
  void output_moved(Nanoseconds at, bool past_zero);
  // The picture writer: a write begins, and ends. A write that lasted while
  // FFmpeg did nothing at all was a hold, and FFmpeg then works off its
  // backlog (see kCatchUpLimit). Gives when the write began, and whether it
  // was a hold.
  void write_began(Nanoseconds at);
  struct WriteEnd {
    Nanoseconds began{0};
    bool was_hold = false;
  };
  WriteEnd write_ended(Nanoseconds at);
  // The picture writer: a picture written well on time (kOnTimeAgain) at
  // `now`: any hold's backlog, or the start's, has been worked off.
  void on_time_again(Nanoseconds now);
  // When FFmpeg last read again after a hold: pictures offered before then
  // waited for the hold, not for a slow encoder.
  std::optional<Nanoseconds> hold_ended() const;
  // FFmpeg works off a backlog now, the start's or a hold's (Starting or
  // CatchingUp): how fast its output moves then is the start's or the
  // destination's doing (one that takes the hold's backlog slowly), no
  // measure of the computer. Asks without marking a hold seen.
  bool working_off_backlog(Nanoseconds now) const;

  // The state now. A write found held up is remembered, for its end to tell.
  EncoderState state(Nanoseconds now);
  // Whose doing a picture lost now is, and the write that decides it
  // when the cause is DuringWrite.
  std::pair<LossCause, std::optional<Nanoseconds>> cause(Nanoseconds now);
  // FFmpeg is held up now: a write blocked with nothing coming out; never
  // before its first output.
  bool held(Nanoseconds now) const;
  std::optional<Nanoseconds> output_started() const;
  std::optional<Nanoseconds> start_end() const;  // see start_end(EncoderLook)
  std::optional<Nanoseconds> write() const;  // the write under way began

 private:
  // Both under mutex_.
  EncoderLook look(Nanoseconds now) const;
  EncoderState state_now(Nanoseconds now);

  mutable std::mutex mutex_;
  // guarded by mutex_
  std::optional<Nanoseconds> output_started_;
  Nanoseconds output_moved_{0};
  std::optional<Nanoseconds> write_;
  std::optional<Nanoseconds> hold_seen_;   // when a write was last found held up
  std::optional<Nanoseconds> hold_ended_;  // when FFmpeg last read again after a hold
  bool catching_up_ = false;               // it works off that hold's backlog
  std::optional<Nanoseconds> on_time_after_warm_up_;
};

// The writer's side: which queued picture is written, and which lost.
class LateRule {
 public:
  LateRule(bool live, EncoderTimeline& timeline) : live_(live), timeline_(&timeline) {}

  enum class Next { Nothing, Same, Other };  // what follows the picture in the queue
  enum class Verdict { Write, Repeat, Lose };
  // A live picture that waited past kStaleLivePicture is lost when another
  // follows (left out as a repeat when the same one follows, unless kRepeatAfterSlots have
  // passed since the last picture written). The newest is written however
  // late, or a starved encoder would get no picture at all. Pictures offered
  // before FFmpeg read again after a hold waited for it, not for a slow
  // encoder: they are written. `next` is asked only for a late picture.
  // `slot` is the picture's; every Write verdict is taken as written. Without
  // a slot a late repeat is always left out.
  Verdict judge(Nanoseconds offered, Nanoseconds now, const std::function<Next()>& next,
                std::optional<std::uint64_t> slot = std::nullopt);

 private:
  Verdict verdict(Nanoseconds offered, Nanoseconds now, const std::function<Next()>& next,
                  std::optional<std::uint64_t> slot);

  bool live_;
  EncoderTimeline* timeline_;
  std::optional<std::uint64_t> written_slot_;  // of the newest picture written
};

}  // namespace vesperine
