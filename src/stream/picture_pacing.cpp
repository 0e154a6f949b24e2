#include "stream/picture_pacing.h"

#include <algorithm>
#include <utility>

#include "platform/clock.h"

namespace vesperine {

Nanoseconds clock_now() { return Nanoseconds(clock_nanoseconds()); }

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Slots after `elapsed`, plus `round` ns of a second: split so that no
// product overflows, however long the session.
std::uint64_t slots_after(Nanoseconds elapsed, std::int64_t round) {
  const std::int64_t ns = std::max<std::int64_t>(0, elapsed.count());
  const auto whole = static_cast<std::uint64_t>(ns / kNsPerSecond) * kPicturesPerSecond;
  return whole + static_cast<std::uint64_t>(((ns % kNsPerSecond) * kPicturesPerSecond + round) / kNsPerSecond);
}

}  // namespace

std::uint64_t slot_at(Nanoseconds elapsed) { return slots_after(elapsed, kNsPerSecond / 2); }
std::uint64_t slot_begun(Nanoseconds elapsed) { return slots_after(elapsed, 0); }

// ---- Losses ----

void PictureLossCounter::lose(std::uint64_t n, LossCause cause, std::optional<Nanoseconds> at,
                              std::optional<Nanoseconds> write) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  losses_.lost += n;
  if (cause == LossCause::DuringWrite) {
    if (write == decided_write_) {
      // That write ended between the look and now.
      cause = decided_hold_ ? LossCause::Held : LossCause::Computer;
    } else {
      if (undecided_write_ != write) {
        // A write never reported over (cannot happen with one writer): what
        // waited for it stays lost, and with nothing to decide it, it counts
        // as the computer's.
        losses_.undecided = 0;
      }
      undecided_write_ = write;
      losses_.undecided += n;
      return;
    }
  }
  if (cause == LossCause::Held) {
    losses_.held += n;
  } else if (cause == LossCause::Starting) {
    losses_.starting += n;
  } else if (at) {
    recent_computer_.emplace_back(*at, n);
    // Only the last few seconds can still be a hold's onset.
    while (recent_computer_.size() > 1 && *at - recent_computer_.front().first > 2 * kOnsetLimit)
      recent_computer_.pop_front();
  }
}

void PictureLossCounter::repeat(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  losses_.repeats += n;
}

void PictureLossCounter::stall(std::uint64_t n) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  losses_.lost += n;
  losses_.stalled += n;
  ++losses_.stalls;
}

void PictureLossCounter::write_ended(Nanoseconds began, bool was_hold) {
  std::lock_guard lock(mutex_);
  if (undecided_write_ == began) {
    if (was_hold) {
      losses_.held += losses_.undecided;
    } else if (losses_.undecided > 0) {
      recent_computer_.emplace_back(began, losses_.undecided);
    }
    losses_.undecided = 0;
    undecided_write_.reset();
  }
  if (was_hold) {
    const Nanoseconds onset = began - kOnsetLimit;
    for (const auto& [at, n] : recent_computer_)
      if (at >= onset) losses_.held += n;
    recent_computer_.clear();
    losses_.held = std::min(losses_.held, losses_.lost);
  }
  decided_write_ = began;
  decided_hold_ = was_hold;
}

PictureLosses PictureLossCounter::snapshot() const {
  std::lock_guard lock(mutex_);
  return losses_;
}

// ---- The compositor's side ----

void PicturePacer::sent(const TimedPicture& p) {
  pictures_sent_ += p.count;
  last_slot_ = p.slot + p.count - 1;
}

void PicturePacer::offer(const PacingTick& tick, PictureLossCounter& losses) {
  if (!sender_) return;
  const bool first = !start_;
  if (first) {
    start_ = tick.due;
    // A pause before the first picture held back the sound as well.
    paused_before_ = tick.paused;
    pauses_last_ = tick.pauses;
  }
  const bool same_as_before = !first && tick.picture == last_;
  last_ = tick.picture;
  const std::uint64_t slot = slot_at(tick.due - *start_ - (tick.paused - paused_before_));
  const bool resumed = tick.pauses != pauses_last_;
  pauses_last_ = tick.pauses;
  if (!first && slot < next_slot_) {
    // A resume brought this tick into the slot just used: the picture before
    // stands for it. The grid stays where the unpaused time puts it, so the
    // pictures never drift ahead of the sound.
    losses.repeat(1);
    return;
  }
  // Slots no tick came for (the compositor stalled past its catch-up limit)
  // are pictures the viewers never get, unless the picture stayed the same
  // (they see it in those slots either way). After a resume the next tick can
  // land one slot further on, as the pause ended between two ticks: no
  // picture was made for that one, and none is lost. Time left out with the
  // sound only ever brings the next tick's slot back: every slot it jumps
  // over is one the stream holds with no picture of its own.
  const std::uint64_t forgiven = resumed ? 1 : 0;
  if (slot > next_slot_ + forgiven && !first) {
    const std::uint64_t gap = slot - next_slot_ - forgiven;
    if (same_as_before) {
      losses.repeat(gap);
      slots_repeated_ += gap;
    } else {
      slots_stalled_ += gap;
      losses.stall(gap);
    }
  }
  next_slot_ = slot + 1;

  TimedPicture offer{tick.picture, slot, 1, tick.now};
  if (waiting_) {
    TimedPicture& waiting = *waiting_;
    if (waiting.picture == tick.picture && waiting.slot + waiting.count == slot) {
      ++waiting.count;  // the same picture again: one more slot for it
      offer = std::move(waiting);
    } else if (sender_->try_send(waiting) == SendStatus::Sent) {
      sent(waiting);
    } else if (waiting.picture == tick.picture) {
      // The same picture after a slot left out: nothing the viewers would see.
      losses.repeat(waiting.count);
    } else {
      losses.lose(waiting.count, tick.cause, tick.now, tick.write);  // the newer picture goes first
    }
    waiting_.reset();
  }
  switch (sender_->try_send(offer)) {
    case SendStatus::Sent:
      sent(offer);
      break;
    case SendStatus::Full:
      // FFmpeg is behind or held up: the picture waits here for as long as the
      // ticks bring the same picture.
      waiting_ = std::move(offer);
      break;
    case SendStatus::Closed:
      losses.lose(offer.count, tick.cause, tick.now, tick.write);
      break;
  }
}

PicturePacer::Stopped PicturePacer::stop(Nanoseconds now, Nanoseconds paused, bool recording,
                                         PictureLossCounter& losses, std::atomic<std::uint64_t>& unsent_at_stop) {
  std::optional<Sender<TimedPicture>> sender = std::exchange(sender_, std::nullopt);
  if (waiting_) {
    // A recording keeps what waited, if there is room; the live stream ends
    // now, like its queue (the tail still shows the newest picture).
    if (recording && sender && sender->try_send(*waiting_) == SendStatus::Sent) {
      sent(*waiting_);
    } else if (recording) {
      losses.lose(waiting_->count, LossCause::Computer);
    } else {
      unsent_at_stop.fetch_add(waiting_->count);
    }
    waiting_.reset();
  }
  std::optional<Tail> tail;
  // FFmpeg got all the sound up to now: the newest picture stands until then,
  // or the pictures end before the sound. The writer sends it after the last
  // picture it wrote, unless that one already has the stop's slot: on the live
  // stream, whose queued pictures are dropped, the newest picture offered may
  // never have been written.
  if (sender && start_ && last_) {
    const std::uint64_t slot = std::max(slot_begun(now - *start_ - (paused - paused_before_)), last_slot_);
    // A compositor running late when the stop comes has made no picture for
    // the slots since its last tick: the newest picture stands for them, as
    // for a stall that ends with the same picture.
    if (slot > next_slot_) {
      losses.repeat(slot - next_slot_);
      slots_repeated_ += slot - next_slot_;
    }
    tail = Tail{last_, slot};
    if (pictures_sent_ == 0 || slot > last_slot_) {
      ++pictures_sent_;
      last_slot_ = slot;
      next_slot_ = slot + 1;
    }
  }
  last_.reset();
  return Stopped{std::move(tail), std::move(sender)};
}

// ---- FFmpeg's state ----

EncoderState encoder_state(const EncoderLook& l) {
  if (!l.output_started || l.now < *l.output_started) return EncoderState::Starting;
  if (write_is_held(l.write, l.output_moved, l.now)) return EncoderState::Held;
  // A hold's backlog is the destination's, though the encoder still warms up.
  if (l.catch_up_until && l.now < *l.catch_up_until) return EncoderState::CatchingUp;
  // Warming up after its first output (a burst of pictures, then none), and
  // working off what queued while it started.
  if (l.now < *start_end(l)) return EncoderState::Starting;
  // Nothing came out for a while (FFmpeg 7 may still take a picture now and
  // then, into its queues).
  if (output_stands_still(l.output_moved, l.now)) return EncoderState::Held;
  return EncoderState::Running;
}

std::optional<Nanoseconds> start_end(const EncoderLook& l) {
  if (!l.output_started) return std::nullopt;
  const Nanoseconds warmed_up = *l.output_started + kWarmUp;
  if (l.on_time_after_warm_up) return std::max(*l.on_time_after_warm_up, warmed_up);
  return warmed_up + kCatchUpLimit;
}

LossCause loss_cause(EncoderState state, std::optional<Nanoseconds> write) {
  switch (state) {
    case EncoderState::Starting: return LossCause::Starting;
    case EncoderState::Held:
    case EncoderState::CatchingUp: return LossCause::Held;
    case EncoderState::Running: break;
  }
  // A write under way may turn out a hold once it has lasted: it decides.
  return write ? LossCause::DuringWrite : LossCause::Computer;
}

bool write_was_hold(Nanoseconds began, Nanoseconds ended, std::optional<Nanoseconds> hold_seen,
                    Nanoseconds output_moved, std::optional<Nanoseconds> output_started) {
  if (!output_started || began < *output_started) return false;
  return ended - began >= kHeldWrite &&
         ((hold_seen && *hold_seen >= began) || write_is_held(began, output_moved, ended));
}

bool output_stands_still(Nanoseconds output_moved, Nanoseconds now) { return now - output_moved >= kStillOutput; }

bool write_is_held(std::optional<Nanoseconds> write, Nanoseconds output_moved, Nanoseconds now) {
  return write && now - *write >= kHeldWrite && output_stands_still(output_moved, now);
}

void EncoderTimeline::output_moved(Nanoseconds at, bool past_zero) {
  std::lock_guard lock(mutex_);
  output_moved_ = at;
  if (past_zero && !output_started_) output_started_ = at;
}

void EncoderTimeline::write_began(Nanoseconds at) {
  std::lock_guard lock(mutex_);
  write_ = at;
}

EncoderTimeline::WriteEnd EncoderTimeline::write_ended(Nanoseconds at) {
  std::lock_guard lock(mutex_);
  if (!write_) return {};
  const WriteEnd end{*write_, write_was_hold(*write_, at, hold_seen_, output_moved_, output_started_)};
  write_.reset();
  if (end.was_hold) {
    // FFmpeg reads again: what queued meanwhile is the hold's backlog.
    hold_ended_ = at;
    catching_up_ = true;
  }
  return end;
}

void EncoderTimeline::on_time_again(Nanoseconds now) {
  std::lock_guard lock(mutex_);
  catching_up_ = false;
  if (output_started_ && now >= *output_started_ + kWarmUp && !on_time_after_warm_up_) on_time_after_warm_up_ = now;
}

std::optional<Nanoseconds> EncoderTimeline::hold_ended() const {
  std::lock_guard lock(mutex_);
  return hold_ended_;
}

bool EncoderTimeline::working_off_backlog(Nanoseconds now) const {
  std::lock_guard lock(mutex_);
  const EncoderState state = encoder_state(look(now));
  return state == EncoderState::Starting || state == EncoderState::CatchingUp;
}

EncoderLook EncoderTimeline::look(Nanoseconds now) const {
  EncoderLook l;
  l.now = now;
  l.output_started = output_started_;
  l.output_moved = output_moved_;
  l.write = write_;
  if (catching_up_ && hold_ended_) l.catch_up_until = *hold_ended_ + kCatchUpLimit;
  l.on_time_after_warm_up = on_time_after_warm_up_;
  return l;
}

EncoderState EncoderTimeline::state_now(Nanoseconds now) {
  const EncoderLook l = look(now);
  const EncoderState state = encoder_state(l);
  if (state == EncoderState::Held && write_is_held(l.write, l.output_moved, now)) hold_seen_ = now;
  return state;
}

EncoderState EncoderTimeline::state(Nanoseconds now) {
  std::lock_guard lock(mutex_);
  return state_now(now);
}

std::pair<LossCause, std::optional<Nanoseconds>> EncoderTimeline::cause(Nanoseconds now) {
  std::lock_guard lock(mutex_);
  const LossCause cause = loss_cause(state_now(now), write_);
  return {cause, cause == LossCause::DuringWrite ? write_ : std::nullopt};
}

bool EncoderTimeline::held(Nanoseconds now) const {
  std::lock_guard lock(mutex_);
  return output_started_ && write_is_held(write_, output_moved_, now);
}

std::optional<Nanoseconds> EncoderTimeline::output_started() const {
  std::lock_guard lock(mutex_);
  return output_started_;
}

std::optional<Nanoseconds> EncoderTimeline::start_end() const {
  std::lock_guard lock(mutex_);
  return vesperine::start_end(look(Nanoseconds{0}));
}

std::optional<Nanoseconds> EncoderTimeline::write() const {
  std::lock_guard lock(mutex_);
  return write_;
}

// ---- The writer's side ----

LateRule::Verdict LateRule::judge(Nanoseconds offered, Nanoseconds now, const std::function<Next()>& next,
                                  std::optional<std::uint64_t> slot) {
  const Verdict v = verdict(offered, now, next, slot);
  if (v == Verdict::Write && slot) written_slot_ = slot;
  return v;
}

LateRule::Verdict LateRule::verdict(Nanoseconds offered, Nanoseconds now, const std::function<Next()>& next,
                                    std::optional<std::uint64_t> slot) {
  const std::optional<Nanoseconds> hold_ended = timeline_->hold_ended();
  // Offered before FFmpeg read again after a hold: it waited for the hold.
  const bool waited_for_hold = hold_ended && offered <= *hold_ended;
  if (now - offered <= kStaleLivePicture && !waited_for_hold) {
    // Well on time again: whatever is lost from now on is not the hold's. A
    // picture just inside the limit is still the backlog's: the next one,
    // offered by a tick a few ms late, is just past it.
    if (now - offered <= kOnTimeAgain) timeline_->on_time_again(now);
    return Verdict::Write;
  }
  if (!live_ || waited_for_hold) return Verdict::Write;
  switch (next()) {
    case Next::Nothing:
      return Verdict::Write;
    case Next::Same:
      // A still picture makes no key frames while its repeats are left out: one goes
      // through now and then, late as it is, so a viewer who joins gets one.
      if (slot && (!written_slot_ || *slot >= *written_slot_ + kRepeatAfterSlots)) return Verdict::Write;
      return Verdict::Repeat;
    case Next::Other:
      return Verdict::Lose;
  }
  return Verdict::Write;
}

}  // namespace vesperine
