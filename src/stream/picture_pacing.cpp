#include "stream/picture_pacing.h"

#include <algorithm>
#include <utility>

namespace vesperine {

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

void PictureLossCounter::lose(std::uint64_t n, LossCause cause, std::int64_t write_started_ns, std::int64_t at_ns) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  losses_.lost += n;
  if (cause == LossCause::DuringWrite) {
    if (write_started_ns == decided_write_) {
      // That write ended between the look and now.
      cause = decided_hold_ ? LossCause::Held : LossCause::Computer;
    } else {
      if (undecided_write_ != write_started_ns) {
        // A write never reported over (cannot happen with one writer): what
        // waited for it stays lost, and with nothing to decide it, it counts
        // as the computer's.
        losses_.undecided = 0;
      }
      undecided_write_ = write_started_ns;
      losses_.undecided += n;
      return;
    }
  }
  if (cause == LossCause::Held) {
    losses_.held += n;
  } else if (cause == LossCause::Starting) {
    losses_.starting += n;
  } else if (at_ns != 0) {
    recent_computer_.emplace_back(at_ns, n);
    // Only the last few seconds can still be a hold's onset.
    while (recent_computer_.size() > 1 && Nanoseconds(at_ns - recent_computer_.front().first) > 2 * kOnsetLimit)
      recent_computer_.pop_front();
  }
}

void PictureLossCounter::skip(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  losses_.skipped += n;
}

void PictureLossCounter::miss(std::uint64_t n) {
  if (n == 0) return;
  std::lock_guard lock(mutex_);
  losses_.lost += n;
  losses_.missed += n;
  ++losses_.stalls;
}

void PictureLossCounter::write_ended(std::int64_t started_ns, bool was_hold) {
  std::lock_guard lock(mutex_);
  if (undecided_write_ == started_ns) {
    if (was_hold) {
      losses_.held += losses_.undecided;
    } else if (losses_.undecided > 0) {
      recent_computer_.emplace_back(started_ns, losses_.undecided);
    }
    losses_.undecided = 0;
    undecided_write_ = 0;
  }
  if (was_hold) {
    const std::int64_t onset_ns = started_ns - kOnsetLimit.count();
    for (const auto& [at_ns, n] : recent_computer_)
      if (at_ns >= onset_ns) losses_.held += n;
    recent_computer_.clear();
    losses_.held = std::min(losses_.held, losses_.lost);
  }
  decided_write_ = started_ns;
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
    paused_last_ = tick.paused;
  }
  const bool same_as_before = !first && tick.picture == last_;
  last_ = tick.picture;
  const std::uint64_t slot = slot_at(tick.due - *start_ - (tick.paused - paused_before_));
  const bool resumed = tick.paused != paused_last_;
  paused_last_ = tick.paused;
  if (!first && slot < next_slot_) {
    // A resume brought this tick into the slot just used: the picture before
    // stands for it. The grid stays where the unpaused time puts it, so the
    // pictures never drift ahead of the sound.
    losses.skip(1);
    return;
  }
  // Slots no tick came for (the compositor stalled past its catch-up limit)
  // are pictures the viewers never get, unless the picture stayed the same
  // (they see it in those slots either way). After a resume the next tick can
  // land a slot further on: no picture was made for that one, and none is lost.
  if (slot > next_slot_ && !first) {
    const std::uint64_t gap = slot - next_slot_;
    if (same_as_before) {
      losses.skip(gap);
    } else if (!resumed) {
      slots_missed_ += gap;
      losses.miss(gap);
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
      // The same picture after a skipped slot: nothing the viewers would see.
      losses.skip(waiting.count);
    } else {
      losses.lose(waiting.count, tick.cause, tick.write_started_ns, tick.now.count());  // the newer picture goes first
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
      losses.lose(offer.count, tick.cause, tick.write_started_ns, tick.now.count());
      break;
  }
}

PicturePacer::Stopped PicturePacer::stop(Nanoseconds now, Nanoseconds paused, bool recording,
                                         PictureLossCounter& losses, std::atomic<std::uint64_t>& dropped_at_stop) {
  std::optional<Sender<TimedPicture>> sender = std::exchange(sender_, std::nullopt);
  if (waiting_) {
    // A recording keeps what waited, if there is room; the live stream ends
    // now, like its queue (the tail still shows the newest picture).
    if (recording && sender && sender->try_send(*waiting_) == SendStatus::Sent) {
      sent(*waiting_);
    } else if (recording) {
      losses.lose(waiting_->count, LossCause::Computer);
    } else {
      dropped_at_stop.fetch_add(waiting_->count);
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

// ---- The writer's side ----

LateRule::Verdict LateRule::judge(Nanoseconds offered, Nanoseconds now, const std::function<Next()>& next,
                                  std::optional<std::uint64_t> slot) {
  const Verdict v = verdict(offered, now, next, slot);
  if (v == Verdict::Write && slot) written_slot_ = slot;
  return v;
}

LateRule::Verdict LateRule::verdict(Nanoseconds offered, Nanoseconds now, const std::function<Next()>& next,
                                    std::optional<std::uint64_t> slot) {
  if (now - offered <= kStaleLivePicture && !(hold_ended_ && offered <= *hold_ended_)) {
    // Well on time again: whatever is lost from now on is not the hold's. A
    // picture just inside the limit is still the backlog's: the next one,
    // offered by a tick a few ms late, is just past it.
    if (now - offered <= kOnTimeAgain) behind_since_hold_ = false;
    return Verdict::Write;
  }
  if (!live_) return Verdict::Write;
  if (hold_ended_ && offered <= *hold_ended_) return Verdict::Write;
  switch (next()) {
    case Next::Nothing:
      return Verdict::Write;
    case Next::Same:
      // A still picture makes no key frames while it is skipped: one goes
      // through now and then, late as it is, so a viewer who joins gets one.
      if (slot && (!written_slot_ || *slot >= *written_slot_ + kRepeatAfterSlots)) return Verdict::Write;
      return Verdict::Skip;
    case Next::Other:
      return Verdict::GiveUp;
  }
  return Verdict::Write;
}

void LateRule::write_ended(Nanoseconds ended, bool was_hold) {
  if (!was_hold) return;
  hold_ended_ = ended;
  behind_since_hold_ = true;
}

void LateRule::output_started(Nanoseconds at) {
  if (!output_started_) output_started_ = at;
}

Nanoseconds LateRule::starting_until() const {
  return output_started_ ? *output_started_ + kWarmUp : Nanoseconds::max();
}

LossCause LateRule::cause(Nanoseconds now) const {
  // A hold's backlog is the destination's, though FFmpeg was still starting.
  if (now < catch_up_until()) return LossCause::Held;
  if (now < starting_until()) return LossCause::Starting;
  return LossCause::Computer;
}

Nanoseconds LateRule::catch_up_until() const {
  return behind_since_hold_ && hold_ended_ ? *hold_ended_ + kCatchUpLimit : Nanoseconds(0);
}

EncoderState encoder_state(const EncoderLook& l) {
  if (l.output_started_ns == 0 || l.now_ns < l.output_started_ns) return EncoderState::Starting;
  if (write_is_held(l.write_started_ns, l.output_moved_ns, l.now_ns)) return EncoderState::Held;
  // A hold's backlog is the destination's, though the encoder still warms up
  // (as the writer's LateRule::cause ranks them).
  if (l.now_ns < l.catch_up_until_ns) return EncoderState::CatchingUp;
  // Warming up after its first output: a burst of pictures, then none.
  if (l.now_ns < l.starting_until_ns) return EncoderState::Starting;
  // Nothing came out for a while (FFmpeg 7 may still take a picture now and
  // then, into its queues).
  if (output_stands_still(l.output_moved_ns, l.now_ns)) return EncoderState::Held;
  return EncoderState::Running;
}

LossCause loss_cause(EncoderState state, std::int64_t write_started_ns) {
  switch (state) {
    case EncoderState::Starting: return LossCause::Starting;
    case EncoderState::Held:
    case EncoderState::CatchingUp: return LossCause::Held;
    case EncoderState::Running: break;
  }
  // A write under way may turn out a hold once it has lasted: it decides.
  return write_started_ns != 0 ? LossCause::DuringWrite : LossCause::Computer;
}

bool write_was_hold(std::int64_t started_ns, std::int64_t ended_ns, std::int64_t hold_seen_ns,
                    std::int64_t output_moved_ns, std::int64_t output_started_ns) {
  if (output_started_ns == 0 || started_ns < output_started_ns) return false;
  return Nanoseconds(ended_ns - started_ns) >= kHeldWrite &&
         (hold_seen_ns >= started_ns || write_is_held(started_ns, output_moved_ns, ended_ns));
}

bool output_stands_still(std::int64_t output_moved_ns, std::int64_t now_ns) {
  return Nanoseconds(now_ns - output_moved_ns) >= kStillOutput;
}

bool write_is_held(std::int64_t write_started_ns, std::int64_t output_moved_ns, std::int64_t now_ns) {
  return write_started_ns != 0 && Nanoseconds(now_ns - write_started_ns) >= kHeldWrite &&
         output_stands_still(output_moved_ns, now_ns);
}

}  // namespace vesperine
