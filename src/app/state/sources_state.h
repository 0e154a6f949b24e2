#pragma once
// The Cameras & screens view's own state: tiles, preview, framing and the
// capture picker keep here what they need between frames for themselves.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/jobs.h"
#include "engine/services.h"

namespace vesperine {

struct SourcesState {
  // When each preview texture was last drawn or uploaded (program clock): a
  // texture nobody looked at for a while, or of a source that left the list,
  // is given back to the GPU.
  std::map<std::string, double> texture_used_at;
  // The live previews asked of the engine in the last frame.
  std::set<std::string> previews_wanted;
  // Picture thumbnails being made off the UI thread, by path.
  std::set<std::string> thumbnails_pending;
  // Thumbnails made and waiting for their upload, by path.
  std::map<std::string, RgbaFrame> thumbnails_ready;
  // The screen and window listing of the capture picker while it runs.
  JobHandle capture_listing;
  // The camera search's thread is still at work (also after its answer timed out).
  std::shared_ptr<std::atomic<bool>> search_busy;
  bool search_failing = false;  // the current streak of failed searches was reported
  // Reused buffers of the reduced live frames (list tiles, big preview): the
  // upload copies them, so each new frame costs no allocation.
  RgbaFrame tile_scratch;
  RgbaFrame big_scratch;
  // Time-outs of the two listings (tests shorten them).
  double search_timeout_s = 10.0;
  double capture_list_timeout_s = 10.0;
  // The GUI frame in which the view was last drawn.
  std::uint64_t drawn_frame = 0;
  // Preview textures released so far (tests and the performance figures count them).
  std::size_t textures_released = 0;
  std::size_t preview_uploads = 0;
};

}  // namespace vesperine
