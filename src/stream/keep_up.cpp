#include "stream/keep_up.h"

namespace vesperine {

KeepUp KeepUpWatch::update(std::uint64_t session_id, const KeepUpLook& look) {
  if (session_id != session_id_) *this = KeepUpWatch{};
  session_id_ = session_id;
  const double now = look.now_s;

  // Pictures given up stay in the window for its length: the warning outlasts
  // the last of them by that much, so it does not flicker.
  counts_.push_back({now, look.given_up, look.given_up_held});
  while (counts_.size() > 1 && now - counts_[1].at_s >= kKeepUpWindowSeconds) counts_.pop_front();
  const Count& first = counts_.front();
  const std::uint64_t held = look.given_up_held - first.held;
  const std::uint64_t lost = look.given_up - first.given_up;
  const bool losing = lost - held >= kGivenUpToWarn;
  const bool held_up = held >= kGivenUpToWarn;

  // How far FFmpeg's output moved against the wall clock, report to report.
  // A pause stands it still on purpose, and a long silence was a hold-up:
  // neither is slowness, so the measure starts afresh after them.
  if (look.paused) reports_.clear();
  // Until its first output FFmpeg reports a time of 0: the start-up is no
  // measure of its speed.
  const bool started = look.out_time_s && *look.out_time_s > 0.0;
  if (started && !look.paused && (reports_.empty() || look.out_time_at_s != reports_.back().first)) {
    if (!reports_.empty() && look.out_time_at_s - reports_.back().first > kReportGapSeconds) reports_.clear();
    reports_.emplace_back(look.out_time_at_s, *look.out_time_s);
    while (reports_.size() > 1 && reports_.back().first - reports_[1].first >= kKeepUpWindowSeconds)
      reports_.pop_front();
  }
  bool slow = false;
  if (reports_.size() > 1 && now - reports_.back().first <= kReportGapSeconds) {
    const double span = reports_.back().first - reports_.front().first;
    // Judged over most of the window, so one late report is not a verdict.
    if (span >= kKeepUpWindowSeconds - 1.0) {
      slow = reports_.back().second - reports_.front().second < kSlowRate * span;
    }
  }

  if (losing || slow) return KeepUp::ComputerBehind;
  if (held_up) return look.live ? KeepUp::DestinationHeld : KeepUp::ComputerBehind;
  return KeepUp::Fine;
}

}  // namespace vesperine
