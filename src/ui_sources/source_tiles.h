#pragma once
// Source tiles: the small live picture of one camera, screen, window, video or
// picture in the Cameras & screens view (the big preview draws the same tile),
// with its status text, its on-air badge and its outline; the short names of
// sources; and the per-frame work behind the pictures: which live previews the
// engine runs, uploading their new frames reduced, picture thumbnails made off
// the UI thread, and giving back textures nobody looks at any more.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/widgets/palette.h"
#include "engine/services.h"
#include "model/records.h"
#include "model/source_key.h"

namespace vesperine {

class App;
class GuiContext;

// ---- Names ----
// The text after the first "|" of a stored choice; the whole choice without one.
std::string device_display_name(std::string_view choice);
// "Solid colour", "Gradient", the camera's display name, or the file name.
std::string background_short_label(const Background& background);

// ---- Keys and texture names ----
// The capture of a camera choice, a video looping without sound; none for the rest.
std::optional<SourceKey> preview_source_key(const Background& background);
// Every key a player may run the source under, its preview's first: a capture
// has one; a video also plays on air once or with its sound (a video slide, a
// break's ad). None for a colour, a gradient or a picture.
std::vector<SourceKey> picture_keys(const Background& background);
// The texture a tile looks up first: "img:" + path for a picture, the source key
// or "big:" + source key for a capture or video.
std::optional<std::string> tile_texture_name(const Background& background, bool big);

// ---- Status and badge ----
struct TileStatus {
  std::string text;
  Rgb colour;
};
// The text over a tile without a picture: an error wins over a long wait.
// `running`: a player of the source runs or is asked for; a video nobody asked
// for is not starting, and says how to see it.
TileStatus tile_status(const Background& background, const std::optional<std::string>& error,
                       std::optional<double> waiting_s, bool running = true);
// Whether output `index` (0 the church screen, 1 the stream) really shows the
// source once its fades have settled, by the compositor's layer order: black
// or a break screen on that output hides everything; a full-screen picture or
// video slide (clear view off) hides the background and the second source
// and shows only its own file; text in the "Full cover" layout hides the
// background but not a corner picture; a second source counts only while it
// is placed in the corner or side by side. Under "Same picture" both outputs
// draw from the screen's record.
bool output_shows_source(const LiveState& live, int index, const Background& source);
// "ON AIR" when both outputs show the source, "ON SCREEN" or "ON STREAM" when
// one does, none when neither (output_shows_source).
std::optional<std::string> tile_badge(const LiveState& live, const Background& background);

// ---- Pictures ----
// A picture reduced to exactly width x height by averaging the boxes of source
// pixels each output pixel covers; alpha 255. An empty picture gives black.
RgbaFrame box_thumbnail(const RgbaFrame& picture, std::uint32_t width, std::uint32_t height);
inline constexpr std::uint32_t kThumbnailWidth = 640;
inline constexpr std::uint32_t kThumbnailHeight = 360;
// While previews run, the view looks for new pictures this often (10 a second).
inline constexpr int kPreviewRepaintMs = 100;
// A preview texture nobody drew for this long is given back.
inline constexpr double kTextureIdleS = 30.0;

// ---- Drawing ----
// Draws the tile; returns true when it was clicked.
bool source_tile(App& app, GuiContext& gui, const Background& key, float width, float height, bool big, bool selected);

// ---- Per frame ----
// One live picture a tile takes this frame.
struct TilePicture {
  std::string texture;  // the list tile's texture, or "big:" + key for the big preview
  SharedFrame frame;
  int step = 4;  // the reduction: every 4th pixel for the list, every 2nd for the big preview
};
// The pictures of the listed tiles and of the selected source: each takes the
// newest frame of the first of its picture keys that has one, whether its
// preview or an output plays it. The selected source's goes to the big preview
// and to its list tile alike, so the tile keeps following it.
std::vector<TilePicture> tile_pictures(const std::vector<Background>& tiles, const std::optional<Background>& selected,
                                       const std::function<SharedFrame(const std::string&)>& latest_frame);

// Hands the engine the live preview keys while the view is shown (never in a
// capture run), uploads the new frames of the tiles' pictures reduced
// (tile_pictures), and gives back preview textures of sources no longer listed
// or not drawn for kTextureIdleS.
void update_source_previews(App& app, GuiContext& gui);

}  // namespace vesperine
