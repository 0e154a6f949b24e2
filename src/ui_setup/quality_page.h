#pragma once
// "Quality & FFmpeg": picture size, bitrate, encoder, recording folder,
// recording with the stream, the FFmpeg program, and FFmpeg's live messages.

#include <optional>
#include <string>
#include <vector>

#include "media/ffmpeg_discovery.h"
#include "model/records.h"
#include "stream/encoder_session.h"

namespace vesperine {

class App;

// What the operator asked for this frame. The bitrate slider, the encoder box
// and the recording switch edit the settings in place.
struct QualityAction {
  std::optional<Quality> quality;  // a radio button chose another size
  bool change_folder = false;
  bool choose_ffmpeg = false;
  bool look_again = false;
};

struct QualityView {
  const std::optional<FfmpegInfo>& ffmpeg;
  const std::optional<StreamStatus>& live_status;  // this frame's copy; none without a live session
  // The last live session's, as it ended; shown when none is live.
  const std::optional<StreamStatus>& last_live_status;
  bool probing = false;                            // an FFmpeg probe is under way
};

QualityAction quality_page(Settings& settings, const QualityView& view);
void apply_quality(App& app, const QualityAction& action);

// The picture size change: refused while a live or recording session exists.
// True when it was made.
bool change_quality(App& app, Quality quality);

// Starts the FFmpeg probes asked for once the one under way has answered, and
// reports "Look again" when its probe has. Runs every frame, open or closed.
void tick_ffmpeg_search(App& app);

void quality_page(App& app);

}  // namespace vesperine
