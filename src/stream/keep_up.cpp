#include "stream/keep_up.h"

namespace vesperine {

bool KeepUpWatch::update(std::uint64_t session_id, double now_s, std::uint64_t given_up, float speed) {
  if (session_id != session_id_) *this = KeepUpWatch{};
  session_id_ = session_id;
  given_up_.emplace_back(now_s, given_up);
  while (given_up_.size() > 1 && now_s - given_up_[1].first >= kKeepUpWindowSeconds) given_up_.pop_front();
  const bool losing = given_up - given_up_.front().second >= kGivenUpToWarn;

  // No report yet (0) says nothing either way.
  if (speed > 0.0f && speed < kSlowSpeed) {
    if (!slow_since_) slow_since_ = now_s;
  } else if (speed > 0.0f) {
    slow_since_.reset();
  }
  const bool slow = slow_since_ && now_s - *slow_since_ >= kKeepUpWindowSeconds;

  // Pictures given up stay in the window for its length: the warning outlasts
  // the last of them by that much, so it does not flicker.
  return losing || slow;
}

}  // namespace vesperine
