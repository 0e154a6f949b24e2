// Whether an encoder keeps up with the service, judged over the last seconds,
// so that the operator is told plainly while it does not.
//
// An encoder falls behind when FFmpeg takes pictures slower than they come:
// pictures are then given up (the stream shows each remaining one longer) and,
// while its queues fill, FFmpeg reports a speed under real time. One picture
// given up now and then is nothing to worry anybody with; several in a few
// seconds, or a speed under 0.9 for a few seconds, are. The warning goes a few
// seconds after the last picture given up.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace vesperine {

inline constexpr double kKeepUpWindowSeconds = 5.0;
inline constexpr std::uint64_t kGivenUpToWarn = 5;  // pictures given up within the window
inline constexpr float kSlowSpeed = 0.9f;

// UI thread only: fed once a frame.
class KeepUpWatch {
 public:
  // `given_up`: the session's count so far; `speed`: FFmpeg's last report (0
  // before the first). Returns whether the encoder is behind now. Another
  // session than the one watched so far starts the watch afresh.
  bool update(std::uint64_t session_id, double now_s, std::uint64_t given_up, float speed);

 private:
  std::uint64_t session_id_ = 0;
  std::deque<std::pair<double, std::uint64_t>> given_up_;  // (time, count), the window's worth
  std::optional<double> slow_since_;
};

}  // namespace vesperine
