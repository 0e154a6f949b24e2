// What the compositor thread asks of the renderer: draw each output picture
// from a copy of the live state, say whether anything is still moving and
// which live sources were drawn. The thread owns one renderer for its whole
// life and touches it from that thread only, so it keeps its caches and its
// two pictures from render to render.
//
// The thread runs the renderer its start options give: the App hands it the
// compositor's full output renderer (output_renderer_factory), from above the
// engine; without one it runs make_fill_renderer, the small one that tests and
// benchmarks of the thread alone use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/services.h"
#include "model/records.h"

namespace vesperine {

class OutputRenderer {
 public:
  virtual ~OutputRenderer() = default;

  // Replaces both output pictures by new zero-filled ones of this size. Called
  // before the first render and whenever the live state's canvas size changes.
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;

  // Start of one render of both outputs: nothing animating, no sources wanted.
  virtual void begin_render() = 0;

  // Draws the whole picture of output `index` (0 screen, 1 stream) from `live`
  // alone at program time `t_s`; adds the key of every live source drawn to
  // wanted_sources() and sets animating() when something is still in motion.
  // `pictures` and `players` may be null.
  virtual void render_output(int index, const LiveState& live, double t_s, PictureCacheService* pictures,
                             MediaPlayersService* players) = 0;

  virtual bool animating() const = 0;
  // The thread adds the previewed keys to this set before handing it to the players.
  virtual std::set<std::string>& wanted_sources() = 0;

  // The finished picture of output `index`: width x height x 4 RGBA bytes.
  virtual std::span<const std::uint8_t> pixels(int index) const = 0;

  // True when the last render_output(index) found nothing that could have
  // changed output `index` since the render before (same state, nothing moving
  // in it) and left that picture as it was: the thread publishes the picture
  // it already published again, without a copy.
  virtual bool unchanged(int /*index*/) const { return false; }
  // Hands the finished picture of output `index` over by exchanging it with
  // `into` (a buffer of the picture's size whose bytes the renderer will
  // overwrite); false when the renderer keeps its picture and the thread is
  // to copy pixels(index) instead.
  virtual bool take_pixels(int /*index*/, std::vector<std::uint8_t>& /*into*/) { return false; }
  // The next render draws both pictures even where nothing seems to have
  // changed (the thread's render after a long quiet spell).
  virtual void redraw_next() {}
};

// Made on the compositor thread when it starts.
using RendererFactory = std::function<std::unique_ptr<OutputRenderer>()>;

// Fills each output with its background colour (a Color background), else
// opaque black. While "Same picture" is on both outputs draw from output 0.
std::unique_ptr<OutputRenderer> make_fill_renderer();

}  // namespace vesperine
