// The update operations: everything the operator does to what is on air goes
// through one of these. Each is one engine_update: take the live-state lock,
// apply the change, raise version, release the lock. They run on the UI thread,
// never wait and never draw.
//
// Place codes are those of setters.h; an output index is 0 (screen) or 1
// (stream). An operation given any other index changes nothing on the outputs
// (version still rises), so a wrong index can never reach past the two outputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/setters.h"

namespace vesperine {

// What the On-air graphics tab hands over: its five edited records, an optional
// new caption line, which graphics to show or hide, and whether to clear captions.
struct GraphicsFlips {
  bool lower_third = false;
  bool title = false;
  bool caption = false;
  bool ticker = false;
  bool logo = false;
};
struct GraphicsChange {
  LowerThird lower_third;
  TitleCard title;
  Caption caption;
  Ticker ticker;
  LogoBug logo;
  std::optional<std::string> caption_line;
  GraphicsFlips flip;
  bool clear_captions = false;
};

// Showing, hiding and flipping a graphic; each stamps t0 only when visibility changes (flip: always).
void show_showable(Showable& s, double now_s);
void hide_showable(Showable& s, double now_s);
void flip_showable(Showable& s, double now_s);

// ---- Slides ----
void show_slide_on(Engine& engine, int place, std::optional<Slide> slide, Transition transition);
void show_start_slide(Engine& engine, Slide slide);
void clear_slide(Engine& engine, Transition transition, int index);

// ---- Backgrounds ----
void show_background(Engine& engine, int place, Background background, Transition transition);
void reset_background(Engine& engine, Transition transition, int index);
void set_gradient_background(Engine& engine, Color first, Color second, Transition transition, int index);

// ---- Second source ----
void show_pip(Engine& engine, int place, Background source, PipLayout layout);
void clear_pip(Engine& engine, bool both_outputs, int index);
void clear_pip_if_source(Engine& engine, int place, Background source);
void set_pip_size_corner(Engine& engine, int place, float size, std::uint8_t corner);

// ---- Looks, black and clear view, "Same picture" ----
void set_layout(Engine& engine, SlideLayout layout, int place);
void set_look(Engine& engine, int index, Look look);
void toggle_black(Engine& engine, std::optional<int> index, int place);
void toggle_clean(Engine& engine, std::optional<int> index, int place);
void mirror_on(Engine& engine);
void mirror_off(Engine& engine);

// ---- On-air graphics ----
void apply_graphics(Engine& engine, GraphicsChange change);
void show_lower_third_and_logo(Engine& engine);
void set_logo_text(Engine& engine, std::string text);
void set_logo_image(Engine& engine, std::string path);

// ---- Break ----
void set_break_scene(Engine& engine, BreakScene scene);
void add_image_ad(Engine& engine, std::string path);
void add_video_ad(Engine& engine, std::string path);
void show_break_screen(Engine& engine, float countdown_min);
void hide_break_screen(Engine& engine);

// ---- Live flag, picture size, camera framing ----
void set_live_flag(Engine& engine);
void clear_live_flag(Engine& engine);
void set_canvas_size(Engine& engine, std::uint32_t width, std::uint32_t height);
void set_cam_adjust(Engine& engine, std::string camera, CamAdjust adjust);

}  // namespace vesperine
