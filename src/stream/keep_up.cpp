#include "stream/keep_up.h"

#include <algorithm>

namespace vesperine {

KeepUp KeepUpWatch::update(std::uint64_t session_id, const KeepUpLook& look) {
  if (session_id != session_id_) *this = KeepUpWatch{};
  session_id_ = session_id;
  const Nanoseconds now = look.now;
  // A hold that follows another within the window is the same spell (FFmpeg
  // held again as it starts, or catching up): the destination lost at the end
  // of the first is still the one that held the stream.
  if (look.held && !held_ && !(held_at_ && now - *held_at_ < kKeepUpWindow)) lost_before_hold_ = lost_;
  held_ = look.held;
  if (look.held) held_at_ = now;
  lost_ = look.lost;

  // Pictures lost stay in the window for its length: the warning outlasts
  // the last of them by that much, so it does not flicker.
  // A stall of the compositor loses a few slots at once: it counts once, like
  // one picture lost, so a single hiccup is no verdict; stall after stall is.
  const Count count{now, look.losses.computer_behind() + look.losses.stalls, look.losses.held};
  counts_.push_back(count);
  while (counts_.size() > 1 && now - counts_[1].at >= kKeepUpWindow) counts_.pop_front();
  const Count& first = counts_.front();
  // Both only grow; a loss still undecided (a write that may turn out a hold)
  // is in neither until its write ends.
  const bool losing = count.computer - std::min(count.computer, first.computer) >= kLostToWarn;
  const bool held_up = count.held - std::min(count.held, first.held) >= kLostToWarn;

  // How far FFmpeg's output moved against the wall clock, report to report.
  // A pause stands it still on purpose, and a long silence was a hold-up:
  // neither is slowness, so the measure starts afresh after them.
  if (look.paused || look.held) reports_.clear();
  // Until its first output FFmpeg reports a time of 0: the start-up is no
  // measure of its speed.
  const bool started = look.out_time && *look.out_time > 0s;
  if (started && !look.paused && (reports_.empty() || look.out_time_at != reports_.back().first)) {
    if (!reports_.empty() && look.out_time_at - reports_.back().first > kReportGap) reports_.clear();
    reports_.emplace_back(look.out_time_at, *look.out_time);
    // The window reaches back from the newest report judged, the one before the last.
    while (reports_.size() > 2 && reports_[reports_.size() - 2].first - reports_[1].first >= kKeepUpWindow)
      reports_.pop_front();
  }
  // Judged up to the report before the newest: FFmpeg has been seen to go on
  // from it. The newest may hold the first part of a hold not yet seen (its
  // output stood from some moment in the second before it); once seen, the
  // hold clears the measure, else the next report moves and decides it.
  std::optional<Nanoseconds> slow_at;  // the report judged, when it shows FFmpeg slow
  if (reports_.size() > 2 && now - reports_.back().first <= kReportGap) {
    const auto& [judged_at, judged_out] = reports_[reports_.size() - 2];
    const Nanoseconds span = judged_at - reports_.front().first;
    // Judged over most of the window, so one late report is not a verdict.
    if (span >= kKeepUpWindow - 1s &&
        seconds_of(judged_out - reports_.front().second) < kSlowRate * seconds_of(span)) {
      slow_at = judged_at;
    }
  }
  if (!slow_at) slow_since_.reset();
  if (slow_at && !slow_since_) slow_since_ = slow_at;
  const bool slow_long = slow_at && *slow_at - *slow_since_ >= kSlowReportsSpan;

  if (!losing || look.held) losing_since_.reset();
  if (losing && !look.held && !losing_since_) losing_since_ = now;
  if (slow_long || (losing_since_ && now - *losing_since_ >= kSlowConfirm)) return KeepUp::ComputerBehind;
  if (held_up) return look.live ? KeepUp::DestinationHeld : KeepUp::ComputerBehind;
  return KeepUp::Fine;
}

std::vector<std::uint64_t> KeepUpWatch::holding(std::size_t count) const {
  const auto in = [](const std::vector<std::uint64_t>& list, std::uint64_t i) {
    return std::find(list.begin(), list.end(), i) != list.end();
  };
  std::vector<std::uint64_t> lost_since, taking;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (in(lost_, i) && !in(lost_before_hold_, i)) lost_since.push_back(i);
    if (!in(lost_, i)) taking.push_back(i);
  }
  if (!lost_since.empty()) return lost_since;
  if (taking.size() == 1) return taking;
  return {};
}

}  // namespace vesperine
