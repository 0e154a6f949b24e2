// Draws one complete output picture, the in-church screen (index 0) or the
// stream picture (index 1), from a copy of the live state at one program time,
// layer by layer from the bottom up: background or side layout, picture
// effects of the look, corner second source, slide text, break screen, on-air
// graphics, ticker, logo and finally the fade to black.
//
// The picture is a function of the state, the time and the frames and pictures
// loaded so far: every fade is computed from a time field of the state, nothing
// is stepped from frame to frame.
#pragma once

#include <memory>

#include "canvas/canvas.h"
#include "compositor/compositor.h"
#include "engine/output_renderer.h"
#include "engine/services.h"
#include "model/records.h"

namespace vesperine {

// `pictures` and `players` may be null: pictures and live sources then draw nothing.
void render_output(Compositor& compositor, Canvas& canvas, const LiveState& live, int index, double t,
                   PictureCacheService* pictures, MediaPlayersService* players);

// The compositor thread's renderer: one Compositor and two canvases.
std::unique_ptr<OutputRenderer> make_output_renderer();
// For EngineStartOptions::renderer.
RendererFactory output_renderer_factory();

}  // namespace vesperine
