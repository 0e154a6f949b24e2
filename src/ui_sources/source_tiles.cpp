// Source tiles and the live pictures behind them.
//
// Sections: ---- Names ---- | ---- Status and badge ---- | ---- Pictures ----
//           ---- Drawing ---- | ---- Per frame ----

#include "ui_sources/source_tiles.h"

#include <algorithm>
#include <set>
#include <vector>

#include "app/app.h"
#include "app/widgets/probe.h"
#include "app/widgets/widgets.h"
#include "engine/operations.h"
#include "model/file_names.h"
#include "ui_sources/downsample.h"

namespace vesperine {

namespace {

// Seconds a waiting player may go without a frame before tile_status turns amber. The comparison
// is strict, so exactly 6.0 still reads "Starting…" and 6.1 does not.
constexpr double kNoPictureAfterS = 6.0;
constexpr const char* kBigPrefix = "big:";

// Turns a big preview's texture name back into the plain source key, which is also the list tile's
// texture name. The returned view points into the caller's string, so that string has to outlive
// it.
std::string_view strip_big(std::string_view name) {
  while (name.rfind(kBigPrefix, 0) == 0) name.remove_prefix(4);
  return name;
}

ImTextureID texture_id(std::uint64_t texture) { return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)); }

// Starts making the thumbnail of a picture once the cache has decoded it.
void ask_for_thumbnail(App& app, const std::string& path) {
  SourcesState& state = app.ui.sources;
  // Tiles call this each frame they are drawn without a texture, so a path already in the job
  // queue or waiting for upload has to drop out here, or the same picture would be reduced again
  // and again.
  if (state.thumbnails_pending.count(path) || state.thumbnails_ready.count(path) || !app.engine->pictures) return;
  CachedImage cached = app.engine->pictures->cached_image(path);
  if (cached.state != CachedImageState::Ready || !cached.picture) return;
  state.thumbnails_pending.insert(path);
  // The job captures its own handle to the picture, so it does not depend on the local cache
  // entry, which is gone once this function returns.
  SharedFrame picture = cached.picture;
  app.jobs.run<RgbaFrame>(
      "thumbnail", [picture] { return box_thumbnail(*picture, kThumbnailWidth, kThumbnailHeight); },
      [path](App& a, JobResult<RgbaFrame> made) {
        // Erased on failure too: the path is then in neither set, so the next draw of the tile can
        // ask again. A finished thumbnail waits in thumbnails_ready until update_source_previews
        // uploads it.
        a.ui.sources.thumbnails_pending.erase(path);
        if (made.ok()) a.ui.sources.thumbnails_ready[path] = std::move(*made.value);
      });
}

}  // namespace

// ---- Names ----

std::string device_display_name(std::string_view choice) {
  // Only the first bar splits, so "id|Hall|Left" gives "Hall|Left", and a choice ending in its
  // only bar gives an empty name.
  const std::size_t bar = choice.find('|');
  return std::string(bar == std::string_view::npos ? choice : choice.substr(bar + 1));
}

std::string background_short_label(const Background& background) {
  switch (background.kind) {
    case BackgroundKind::Color: return "Solid colour";
    case BackgroundKind::Gradient: return "Gradient";
    case BackgroundKind::Camera: return device_display_name(background.text);
    case BackgroundKind::Image:
    case BackgroundKind::Video: return file_name_string(background.text);
  }
  return {};
}

std::optional<SourceKey> preview_source_key(const Background& background) {
  if (background.kind == BackgroundKind::Camera) return SourceKey::capture(background.text);
  if (background.kind == BackgroundKind::Video) return SourceKey::video(background.text, true, false);
  return std::nullopt;
}

std::vector<SourceKey> picture_keys(const Background& background) {
  if (background.kind == BackgroundKind::Camera) return {SourceKey::capture(background.text)};
  if (background.kind != BackgroundKind::Video) return {};
  // The preview's own first (looping, silent), then once, once with its sound,
  // and looping with its sound.
  const std::string& path = background.text;
  // The order is a priority: tile_pictures takes the first key that has a frame, and source_tile
  // the first that has an error.
  return {SourceKey::video(path, true, false), SourceKey::video(path, false, false), SourceKey::video(path, false, true),
          SourceKey::video(path, true, true)};
}

std::optional<std::string> tile_texture_name(const Background& background, bool big) {
  if (background.kind == BackgroundKind::Image) return "img:" + background.text;
  if (std::optional<SourceKey> key = preview_source_key(background)) return preview_texture_name(*key, big);
  return std::nullopt;
}

// ---- Status and badge ----

TileStatus tile_status(const Background& background, const std::optional<std::string>& error,
                       std::optional<double> waiting_s, bool running) {
  if (background.kind == BackgroundKind::Camera || background.kind == BackgroundKind::Video) {
    // Tested before the wait, so a source that has both an error and a long wait shows the error.
    if (error) return {"Can't open: see help", palette::red};
    if (waiting_s && *waiting_s > kNoPictureAfterS) return {"No picture yet: allow access?", palette::amber};
  }
  if (background.kind == BackgroundKind::Video && !running) return {"Click to preview", palette::muted};
  return {"Starting…", palette::muted};
}

bool output_shows_source(const LiveState& live, int index, const Background& source) {
  // Has to come before the array access below, which uses the index unchecked when the outputs are
  // not mirrored.
  if (index != 0 && index != 1) return false;
  const OutputLive& o = live.outputs[live.mirror ? 0 : static_cast<std::size_t>(index)];
  // The break screen keeps its own place flags under "Same picture", as the renderer does.
  const bool break_here = live.brk.show.visible && (index == 0 ? live.brk.place.screen : live.brk.place.stream);
  if (o.black || break_here) return false;
  const bool slide_drawn = o.slide.has_value() && !o.clean;
  if (slide_drawn && o.slide->kind == SlideKind::Media) {
    // A media slide paints the whole picture black first, then its own file.
    const std::optional<MediaRef>& media = o.slide->media;
    // Returns false even when the source is this output's background or second source, because the
    // media slide has painted over both.
    if (!media || media->path != source.text) return false;
    return media->kind == MediaRefKind::Image ? source.kind == BackgroundKind::Image
                                              : source.kind == BackgroundKind::Video;
  }
  const bool second_drawn = o.pip.has_value() && o.pip_layout != PipLayout::Off;
  // Decided before the cover test: a second source stays visible in front of a full-cover slide,
  // while the background does not.
  if (second_drawn && *o.pip == source) return true;
  // Side by side draws the background in its own box, where no cover gradient reaches.
  const bool side_by_side = second_drawn && o.pip_layout == PipLayout::Side;
  // With a text slide in the Cover layout, the background counts as hidden when the second source
  // is off or in the corner, but as shown when the two are side by side.
  const bool covered = !side_by_side && slide_drawn && o.look.layout == SlideLayout::Cover;
  return o.background == source && !covered;
}

std::optional<std::string> tile_badge(const LiveState& live, const Background& background) {
  // Both calls are needed even when mirrored. They then read the same output record, but a break
  // placed on the stream alone still makes the second one false, which gives "ON SCREEN".
  const bool screen = output_shows_source(live, 0, background);
  const bool stream = output_shows_source(live, 1, background);
  if (screen && stream) return "ON AIR";
  if (screen) return "ON SCREEN";
  if (stream) return "ON STREAM";
  return std::nullopt;
}

// ---- Pictures ----

RgbaFrame box_thumbnail(const RgbaFrame& picture, std::uint32_t width, std::uint32_t height) {
  RgbaFrame out;
  out.width = width;
  out.height = height;
  out.pixels.assign(std::size_t{width} * height * 4, 0);
  // Sets every alpha byte once. The averaging below writes only the three colour bytes, and the
  // early return hands back this opaque black as it is.
  for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  const std::uint32_t sw = picture.width, sh = picture.height;
  // Guards the divisions in span and the row reads below: a zero size or a pixel buffer shorter
  // than its stated dimensions ends here.
  if (sw == 0 || sh == 0 || width == 0 || height == 0 || picture.pixels.size() < std::size_t{sw} * sh * 4) return out;
  // Each output pixel covers [x*sw/width, (x+1)*sw/width) of the source, at least one pixel.
  auto span = [](std::uint32_t i, std::uint32_t src, std::uint32_t dst) {
    // The product is taken in 64 bits so that it cannot wrap. Shrinking 1920 to 640, index 1
    // covers [3, 6). Enlarging 2 to 4, indexes 0 to 3 cover source pixels 0, 0, 1, 1, because an
    // empty range is widened to one pixel.
    std::uint32_t a = static_cast<std::uint32_t>(std::uint64_t{i} * src / dst);
    std::uint32_t b = static_cast<std::uint32_t>(std::uint64_t{i + 1} * src / dst);
    a = std::min(a, src - 1);
    return std::make_pair(a, std::max(b, a + 1));
  };
  // The column ranges are the same for each output row, so they are worked out once. Width and
  // height are scaled separately, so a picture of another shape is stretched to fit, not cropped.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cols(width);
  for (std::uint32_t x = 0; x < width; ++x) cols[x] = span(x, sw, width);
  // Three sums per source column, without alpha. 32 bits are enough for a band of up to 16,843,009
  // rows of value 255.
  std::vector<std::uint32_t> column_sums(std::size_t{sw} * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto [y0, y1] = span(y, sh, height);
    // Rows first: a band of source rows summed per column, in one pass over the bytes.
    std::fill(column_sums.begin(), column_sums.end(), 0u);
    for (std::uint32_t sy = y0; sy < y1; ++sy) {
      const std::uint8_t* row = picture.pixels.data() + std::size_t{sy} * sw * 4;
      std::uint32_t* sum = column_sums.data();
      for (std::uint32_t sx = 0; sx < sw; ++sx, row += 4, sum += 3) {
        sum[0] += row[0];
        sum[1] += row[1];
        sum[2] += row[2];
      }
    }
    std::uint8_t* dst = out.pixels.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, dst += 4) {
      const auto [x0, x1] = cols[x];
      std::uint64_t r = 0, g = 0, b = 0;
      for (std::uint32_t sx = x0; sx < x1; ++sx) {
        r += column_sums[sx * 3];
        g += column_sums[sx * 3 + 1];
        b += column_sums[sx * 3 + 2];
      }
      // At least 1, since span yields no empty range, so the divisions below are defined.
      const std::uint64_t n = std::uint64_t{x1 - x0} * (y1 - y0);
      // Adding n / 2 rounds to the nearest value: a sum of 1004 over 9 pixels gives 1008 / 9 =
      // 112, where plain division would give 111. The result cannot pass 255.
      dst[0] = static_cast<std::uint8_t>((r + n / 2) / n);
      dst[1] = static_cast<std::uint8_t>((g + n / 2) / n);
      dst[2] = static_cast<std::uint8_t>((b + n / 2) / n);
    }
  }
  return out;
}

// ---- Drawing ----

bool source_tile(App& app, GuiContext&, const Background& key, float width, float height, bool big, bool selected) {
  // ImGui asserts on an invisible button of zero size, so a collapsed layout still gets one pixel
  // each way.
  width = std::max(width, 1.0f);
  height = std::max(height, 1.0f);
  // 1. The picture: the tile's own texture, else (big preview) the list tile's.
  std::uint64_t texture = 0;
  if (std::optional<std::string> name = tile_texture_name(key, big)) {
    auto it = app.preview_textures.find(*name);
    // A newly selected source has no big texture yet, so the list tile's smaller one stands in.
    // Pictures are left out because both sizes share one name.
    if (it == app.preview_textures.end() && key.kind != BackgroundKind::Image) {
      it = app.preview_textures.find(std::string(strip_big(*name)));
    }
    if (it != app.preview_textures.end()) {
      texture = it->second.texture;
      // Stamps the texture actually drawn, so a list texture standing in for the big preview also
      // counts as used and is not released as idle.
      app.ui.sources.texture_used_at[it->first] = app.frame.now;
    } else if (key.kind == BackgroundKind::Image) {
      ask_for_thumbnail(app, key.text);
    }
  }
  // 2. The area.
  ImGui::PushID(static_cast<int>(key.kind));
  ImGui::PushID(key.text.c_str());
  ImGui::PushID(big ? 1 : 0);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + width, min.y + height);
  // The button reserves the space and takes the click. Everything visible is painted afterwards
  // through the draw list onto the same rectangle, without moving the layout.
  const bool clicked = ImGui::InvisibleButton("##tile", ImVec2(width, height));
  const bool hovered = ImGui::IsItemHovered();
  probe_item((big ? "preview:" : "tile:") + background_short_label(key));
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, max, IM_COL32(0, 0, 0, 255), 6.0f);
  if (texture != 0) {
    // 3.
    dl->AddImageRounded(texture_id(texture), min, max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 6.0f);
  } else {
    // 4.
    // Whichever player runs the source speaks for it, the preview's first.
    std::optional<std::string> error;
    std::optional<double> waiting;
    bool running = false;
    for (const SourceKey& source : picture_keys(key)) {
      const std::string text = source.str();
      auto found = app.frame.media_errors.find(text);
      if (!error && found != app.frame.media_errors.end()) error = found->second;
      if (!waiting) waiting = app.players().waiting_for_frame(text);
      running |= app.ui.sources.previews_wanted.count(text) > 0;
    }
    // A player waiting for its first frame counts as running even if no preview was asked for, so
    // a video that an output has just started does not read "Click to preview".
    running |= waiting.has_value();
    const TileStatus status = tile_status(key, error, waiting, running);
    ImFont* font = font_for(Family::Body, 12.0f);
    const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, status.text.c_str());
    dl->AddText(font, 12.0f, ImVec2((min.x + max.x - size.x) * 0.5f, (min.y + max.y - size.y) * 0.5f),
                to_imu32(status.colour), status.text.c_str());
  }
  // 5.
  if (std::optional<std::string> badge = tile_badge(app.frame.live, key)) {
    const ImVec2 bmin(min.x + 6.0f, min.y + 6.0f);
    const ImVec2 bmax(bmin.x + (big ? 90.0f : 74.0f), bmin.y + 18.0f);
    dl->AddRectFilled(bmin, bmax, to_imu32(palette::red), 4.0f);
    ImFont* font = font_for(Family::Bold, 10.5f);
    const ImVec2 size = font->CalcTextSizeA(10.5f, FLT_MAX, 0.0f, badge->c_str());
    dl->AddText(font, 10.5f, ImVec2((bmin.x + bmax.x - size.x) * 0.5f, (bmin.y + bmax.y - size.y) * 0.5f),
                to_imu32(palette::white), badge->c_str());
  }
  // 6.
  if (selected) {
    dl->AddRect(min, max, to_imu32(palette::amber), 6.0f, 0, 2.0f);
  } else if (hovered) {
    dl->AddRect(min, max, to_imu32(palette::selected_border), 6.0f, 0, 1.0f);
  } else {
    dl->AddRect(min, max, to_imu32(palette::border), 6.0f, 0, 1.0f);
  }
  return clicked;
}

// ---- Per frame ----

std::vector<TilePicture> tile_pictures(const std::vector<Background>& tiles, const std::optional<Background>& selected,
                                       const std::function<SharedFrame(const std::string&)>& latest_frame) {
  std::vector<TilePicture> out;
  const auto newest = [&](const Background& source) -> SharedFrame {
    // The first key with a frame wins even if a later key has a more recent one, so a tile stays
    // with its preview player while that one delivers.
    for (const SourceKey& key : picture_keys(source)) {
      if (SharedFrame frame = latest_frame(key.str())) return frame;
    }
    return nullptr;
  };
  std::set<std::string> taken;
  const auto add = [&](const Background& source, bool big) {
    std::optional<std::string> name = tile_texture_name(source, big);
    // Each texture name is taken once, so a source listed twice, or listed and also selected,
    // gives a single upload.
    if (!name || !taken.insert(*name).second) return;
    if (SharedFrame frame = newest(source)) out.push_back({*name, std::move(frame), big ? 2 : 4});
  };
  if (selected) add(*selected, true);
  for (const Background& tile : tiles) add(tile, false);
  // Matters for a selected source that is not in the list; for a listed one the name is already
  // taken and this adds nothing.
  if (selected) add(*selected, false);
  return out;
}

void update_source_previews(App& app, GuiContext& gui) {
  SourcesState& state = app.ui.sources;
  const double now = app.frame.now;
  std::optional<SourceKey> selected;
  if (app.selected_source) selected = preview_source_key(*app.selected_source);
  // Empty for a colour, gradient or picture as well as for no selection, so none of these starts a
  // preview or keeps a big texture.
  const std::optional<std::string> selected_key = selected ? std::optional<std::string>(selected->str()) : std::nullopt;
  // The list's tiles with a live picture: every capture, and the videos of the library.
  std::vector<Background> tiles;
  std::set<std::string> listed;  // their textures
  for (const SourceChoice& c : app.strip_sources) {
    tiles.push_back(Background::camera(c.id));
    listed.insert(SourceKey::capture(c.id).str());
  }
  for (const MediaFile& m : app.library.media) {
    if (m.kind != MediaKind::Video) continue;
    tiles.push_back(Background::video(m.path));
    listed.insert(SourceKey::video(m.path, true, false).str());
  }
  const bool shown = app.sources_view_open && !app.screenshot_path;
  // Previews run for the captures and the selected source; a library video
  // plays only once it is selected (or while an output shows it).
  std::set<std::string> wanted;
  if (shown) {
    for (const SourceChoice& c : app.strip_sources) wanted.insert(SourceKey::capture(c.id).str());
    if (selected_key) wanted.insert(*selected_key);
  }
  // Called even with an empty set, so that closing the view also withdraws the keys asked for
  // earlier.
  engine_set_preview_keys(*app.engine, wanted);
  // source_tile reads this copy to tell a video that is starting from one nobody asked for.
  state.previews_wanted = wanted;

  // Thumbnails made since the last frame.
  for (auto& [path, picture] : state.thumbnails_ready) {
    const std::string name = "img:" + path;
    PreviewTexture& entry = app.preview_textures[name];
    entry.texture = gui.upload_texture(name, picture.pixels.data(), picture.width, picture.height);
    state.texture_used_at[name] = now;
    ++state.preview_uploads;
  }
  state.thumbnails_ready.clear();

  std::vector<TilePicture> live;
  if (shown && app.engine->players) {
    const MediaPlayersService& players = *app.engine->players;
    live = tile_pictures(tiles, app.selected_source,
                         [&players](const std::string& key) { return players.latest_frame(key); });
  }
  if (!wanted.empty() || !live.empty()) {
    // Tiles follow their sources at most this often; a look that finds no new
    // picture uploads nothing, and the shell then renders nothing either.
    gui.repaint_after_ms(kPreviewRepaintMs);
  }
  for (TilePicture& picture : live) {
    PreviewTexture& entry = app.preview_textures[picture.texture];
    // Compares frame handles, not pixels: the frame uploaded last time is skipped before any
    // reduction is done.
    if (entry.frame == picture.frame) continue;
    RgbaFrame& small = picture.step == 2 ? state.big_scratch : state.tile_scratch;
    downsample_rgba_into(*picture.frame, picture.step, small);
    if (small.width == 0 || small.height == 0) continue;
    entry.texture = gui.upload_texture(picture.texture, small.pixels.data(), small.width, small.height);
    // Remembered only after the upload, so a frame whose reduction came out empty is tried again
    // on the next pass.
    entry.frame = std::move(picture.frame);
    // Sets a first stamp but does not renew one: new frames alone must not make a texture look
    // used, only drawing it does.
    if (!state.texture_used_at.count(picture.texture)) state.texture_used_at[picture.texture] = now;
    ++state.preview_uploads;
  }

  // Give back what is no longer listed, or what nobody drew for a while.
  std::set<std::string> pictures;
  for (const MediaFile& m : app.library.media) {
    if (m.kind != MediaKind::Audio) pictures.insert("img:" + m.path);
  }
  for (auto it = app.preview_textures.begin(); it != app.preview_textures.end();) {
    const std::string& name = it->first;
    bool still_listed = false;
    if (name.rfind("img:", 0) == 0) {
      still_listed = pictures.count(name) > 0;
    } else if (name.rfind(kBigPrefix, 0) == 0) {
      // A big texture is kept only for the current selection, so choosing another source releases
      // the old one in this same pass, without the idle wait.
      still_listed = selected_key && strip_big(name) == *selected_key;
    } else {
      still_listed = listed.count(name) > 0 || (selected_key && name == *selected_key);
    }
    // A texture without a stamp starts its idle time now. One last drawn at 100.0 is kept at 130.0
    // and released at 130.5.
    auto used = state.texture_used_at.try_emplace(name, now).first;
    if (still_listed && now - used->second <= kTextureIdleS) {
      ++it;
      continue;
    }
    // Must come before the map erase below, because name refers to the key inside that entry.
    gui.forget_texture(name);
    state.texture_used_at.erase(used);
    ++state.textures_released;
    it = app.preview_textures.erase(it);
  }
}

}  // namespace vesperine
