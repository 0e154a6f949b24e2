/*
 * Each operation makes its change to what is on air inside one engine_update call, so a snapshot
 * holds all of it or none. The change runs before that call returns, which is why the lambdas may
 * capture arguments by reference. Version rises by one per call, even when a check inside the
 * change returns early. Parts that go on and off carry the clock time of their last switch,
 * stamped in the same change as the switch itself.
 */
#include "engine/operations.h"

#include <cmath>
#include <utility>

#include "platform/clock.h"

namespace vesperine {

namespace {

// Must pass before an index is cast to std::size_t, since -1 would become a huge subscript into
// the two outputs.
bool valid_index(int index) { return index == 0 || index == 1; }

// Which outputs a toggle flips: both under "Same picture", else the given
// output, else those of the place.
template <class Flip>
void for_toggle_targets(LiveState& live, std::optional<int> index, int place, Flip&& flip) {
  // "Same picture" outranks the index, and the index outranks the place. With it off and index 1,
  // only output 1 flips, whatever the place. Each output flips from its own state, so two that
  // differ still differ afterwards.
  for (int i = 0; i < 2; ++i) {
    const bool target = live.mirror ? true : index ? *index == i : place_serves(live, place, i);
    if (target) flip(live.outputs[static_cast<std::size_t>(i)]);
  }
}

// A per-output change: under "Same picture" it goes to both outputs through the
// place setter; otherwise only to the indexed output.
void background_on_index(LiveState& live, int index, const Background& value, Transition transition) {
  // A bad index leaves both backgrounds as they are.
  if (!valid_index(index)) return;
  if (live.mirror) {
    set_background_on(live, kPlaceBoth, value, transition);
  } else {
    set_background(live.outputs[static_cast<std::size_t>(index)], value, transition);
  }
}

}  // namespace

// Showing what is already up keeps its start time: shown at 10 s and again at 12 s, t0 stays 10
// and a running fade isn't restarted.
void show_showable(Showable& s, double now_s) {
  if (s.visible) return;
  s.visible = true;
  s.t0 = now_s;
}

// Mirrors show_showable: t0 becomes the moment of hiding, and a second call doesn't move it.
void hide_showable(Showable& s, double now_s) {
  if (!s.visible) return;
  s.visible = false;
  s.t0 = now_s;
}

// Stamps t0 on each call, because a flip changes the state each time.
void flip_showable(Showable& s, double now_s) {
  s.visible = !s.visible;
  s.t0 = now_s;
}

// ---- Slides ----

void show_slide_on(Engine& engine, int place, std::optional<Slide> slide, Transition transition) {
  // An empty slide takes the current one off, the same way clear_slide passes std::nullopt.
  engine_update(engine, [&](LiveState& live) { set_slide_on(live, place, slide, transition); });
}

void show_start_slide(Engine& engine, Slide slide) {
  engine_update(engine, [&](LiveState& live) { set_slide_on(live, kPlaceBoth, slide, Transition::Cut); });
}

// Under "Same picture" either valid index clears both outputs; otherwise the other output keeps
// its slide.
void clear_slide(Engine& engine, Transition transition, int index) {
  engine_update(engine, [&](LiveState& live) {
    if (!valid_index(index)) return;
    if (live.mirror) {
      set_slide_on(live, kPlaceBoth, std::nullopt, transition);
    } else {
      set_slide(live.outputs[static_cast<std::size_t>(index)], std::nullopt, transition);
    }
  });
}

// ---- Backgrounds ----

void show_background(Engine& engine, int place, Background background, Transition transition) {
  engine_update(engine, [&](LiveState& live) { set_background_on(live, place, background, transition); });
}

void reset_background(Engine& engine, Transition transition, int index) {
  engine_update(engine, [&](LiveState& live) { background_on_index(live, index, default_background(), transition); });
}

void set_gradient_background(Engine& engine, Color first, Color second, Transition transition, int index) {
  engine_update(engine, [&](LiveState& live) {
    background_on_index(live, index, Background::gradient(first, second), transition);
  });
}

// ---- Second source ----

void show_pip(Engine& engine, int place, Background source, PipLayout layout) {
  engine_update(engine, [&](LiveState& live) { set_pip_on(live, place, std::optional<Background>(source), layout); });
}

// The caller's both_outputs decides here, not live.mirror. The index is checked first, so it must
// be 0 or 1 even when both outputs are cleared.
void clear_pip(Engine& engine, bool both_outputs, int index) {
  engine_update(engine, [&](LiveState& live) {
    if (!valid_index(index)) return;
    if (both_outputs) {
      set_pip_on(live, kPlaceBoth, std::nullopt, PipLayout::Off);
    } else {
      set_pip(live.outputs[static_cast<std::size_t>(index)], std::nullopt, PipLayout::Off);
    }
  });
}

// Compares and clears under one lock, so a source that another thread has just put in its place
// isn't removed by mistake. If the place serves both outputs and only output 0 shows the source,
// output 1 keeps its own.
void clear_pip_if_source(Engine& engine, int place, Background source) {
  engine_update(engine, [&](LiveState& live) {
    for (int i = 0; i < 2; ++i) {
      OutputLive& out = live.outputs[static_cast<std::size_t>(i)];
      if (place_serves(live, place, i) && out.pip && background_eq(*out.pip, source)) {
        set_pip(out, std::nullopt, PipLayout::Off);
      }
    }
  });
}

void set_pip_size_corner(Engine& engine, int place, float size, std::uint8_t corner) {
  // Size and corner are stored as given, also while no second source is up; the callers keep them
  // in range.
  engine_update(engine, [&](LiveState& live) {
    for (int i = 0; i < 2; ++i) {
      if (!place_serves(live, place, i)) continue;
      live.outputs[static_cast<std::size_t>(i)].pip_size = size;
      live.outputs[static_cast<std::size_t>(i)].pip_corner = corner;
    }
  });
}

// ---- Looks, black and clear view, "Same picture" ----

void set_layout(Engine& engine, SlideLayout layout, int place) {
  // Touches only the layout and leaves the rest of each look alone, whereas set_look replaces the
  // whole look of one output.
  engine_update(engine, [&](LiveState& live) {
    for (int i = 0; i < 2; ++i) {
      if (place_serves(live, place, i)) live.outputs[static_cast<std::size_t>(i)].look.layout = layout;
    }
  });
}

void set_look(Engine& engine, int index, Look look) {
  engine_update(engine, [&](LiveState& live) {
    if (valid_index(index)) live.outputs[static_cast<std::size_t>(index)].look = look;
  });
}

void toggle_black(Engine& engine, std::optional<int> index, int place) {
  engine_update(engine, [&](LiveState& live) {
    // Without this check a bad index would still flip both outputs under "Same picture", where
    // for_toggle_targets doesn't look at it. An absent index passes and leaves the choice to the
    // place.
    if (index && !valid_index(*index)) return;
    for_toggle_targets(live, index, place, [](OutputLive& out) {
      out.black = !out.black;
      out.black_t0 = clock_seconds();
    });
  });
}

// Picks its targets as toggle_black does, but has its own flag and start time, so the two can
// change independently.
void toggle_clean(Engine& engine, std::optional<int> index, int place) {
  engine_update(engine, [&](LiveState& live) {
    if (index && !valid_index(*index)) return;
    for_toggle_targets(live, index, place, [](OutputLive& out) {
      out.clean = !out.clean;
      out.clean_t0 = clock_seconds();
    });
  });
}

void mirror_on(Engine& engine) {
  engine_update(engine, [](LiveState& live) { set_mirror(live, true); });
}

void mirror_off(Engine& engine) {
  engine_update(engine, [](LiveState& live) { set_mirror(live, false); });
}

// ---- On-air graphics ----

void apply_graphics(Engine& engine, GraphicsChange change) {
  engine_update(engine, [&](LiveState& live) {
    // The tab's settings take effect at once; what is on air, the caption
    // lines and the time of the last line stay as they are.
    change.lower_third.show = live.lower_third.show;
    change.title.show = live.title.show;
    change.caption.show = live.caption.show;
    change.ticker.show = live.ticker.show;
    change.logo.show = live.logo.show;
    // Must come before live.caption is overwritten below, or the lines on air would be lost.
    change.caption.lines = std::move(live.caption.lines);
    change.caption.last_t = live.caption.last_t;
    live.lower_third = std::move(change.lower_third);
    live.title = std::move(change.title);
    live.caption = std::move(change.caption);
    live.ticker = std::move(change.ticker);
    live.logo = std::move(change.logo);

    // Flips follow the assignments because they act on the show state just carried over. A part
    // without a flip keeps its t0, so applying settings doesn't restart its fade.
    if (change.flip.lower_third) flip_showable(live.lower_third.show, clock_seconds());
    if (change.flip.title) flip_showable(live.title.show, clock_seconds());
    if (change.flip.caption) flip_showable(live.caption.show, clock_seconds());
    if (change.flip.ticker) flip_showable(live.ticker.show, clock_seconds());
    if (change.flip.logo) flip_showable(live.logo.show, clock_seconds());

    if (change.caption_line) {
      auto& lines = live.caption.lines;
      // Measured before the push: a full list gains the new line, then loses its oldest, and so
      // stays at kMaxCaptionLines.
      const bool full = lines.size() >= kMaxCaptionLines;
      lines.push_back(std::move(*change.caption_line));
      if (full) lines.erase(lines.begin());
      live.caption.last_t = clock_seconds();
      // Runs after the flips, so a call that flips a visible caption off and also brings a line
      // ends with the caption showing.
      show_showable(live.caption.show, clock_seconds());
    }
    // Comes last and so also drops a line added by the same call; the caption's show state and
    // last_t stay.
    if (change.clear_captions) live.caption.lines.clear();
  });
}

void show_lower_third_and_logo(Engine& engine) {
  engine_update(engine, [](LiveState& live) {
    // Only the visible flag set by these two calls lasts, as both start times are overwritten
    // below.
    show_showable(live.lower_third.show, clock_seconds());
    show_showable(live.logo.show, clock_seconds());
    // Full opacity from the first picture on, also when they were up already.
    live.lower_third.show.t0 = kLongAgo;
    live.logo.show.t0 = kLongAgo;
  });
}

// Leaves the show state alone, so a logo on air changes its text without a new fade.
void set_logo_text(Engine& engine, std::string text) {
  engine_update(engine, [&](LiveState& live) { live.logo.text = std::move(text); });
}

void set_logo_image(Engine& engine, std::string path) {
  engine_update(engine, [&](LiveState& live) { live.logo.image = std::move(path); });
}

// ---- Break ----

void set_break_scene(Engine& engine, BreakScene scene) {
  engine_update(engine, [&](LiveState& live) {
    // Editing the prepared break during a break must not restart its fade or countdown.
    scene.show = live.brk.show;
    scene.ends_at = live.brk.ends_at;
    // The ad list is part of the scene, so the incoming list replaces the current one, including
    // ads appended by add_image_ad or add_video_ad.
    live.brk = std::move(scene);
  });
}

void add_image_ad(Engine& engine, std::string path) {
  engine_update(engine, [&](LiveState& live) { live.brk.ads.push_back(AdItem::image(std::move(path))); });
}

void add_video_ad(Engine& engine, std::string path) {
  engine_update(engine, [&](LiveState& live) { live.brk.ads.push_back(AdItem::video(std::move(path))); });
}

void show_break_screen(Engine& engine, float countdown_min) {
  engine_update(engine, [&](LiveState& live) {
    // One clock reading serves the break, its countdown and the caption, so all three start from
    // the same instant.
    const double now_s = clock_seconds();
    // If the break is already up, its fade runs on, but the countdown below still starts afresh.
    show_showable(live.brk.show, now_s);
    const double minutes = static_cast<double>(countdown_min);
    // A NaN compares false here, so it gives no countdown, like 0.
    if (minutes > 0.0) {
      // Minutes become an absolute end time in clock seconds: 5 minutes asked for at 100 s gives
      // 400.
      live.brk.ends_at = now_s + minutes * 60.0;
    } else {
      // Drops an end time left by an earlier break, which hide_break_screen doesn't clear.
      live.brk.ends_at.reset();
    }
    // Only hides the caption: its lines are kept, and hide_break_screen doesn't bring it back.
    hide_showable(live.caption.show, now_s);
  });
}

void hide_break_screen(Engine& engine) {
  engine_update(engine, [](LiveState& live) { hide_showable(live.brk.show, clock_seconds()); });
}

// ---- Live flag, picture size, camera framing ----

void set_live_flag(Engine& engine) {
  engine_update(engine, [](LiveState& live) { live.is_live = true; });
}

void clear_live_flag(Engine& engine) {
  engine_update(engine, [](LiveState& live) { live.is_live = false; });
}

void set_canvas_size(Engine& engine, std::uint32_t width, std::uint32_t height) {
  // Changes the live state only; the published frames keep their buffers and their own width and
  // height until the next publish.
  engine_update(engine, [&](LiveState& live) { live.canvas = CanvasSize{width, height}; });
}

void set_cam_adjust(Engine& engine, std::string camera, CamAdjust adjust) {
  // Adds an entry for a new camera or overwrites the one it has.
  engine_update(engine, [&](LiveState& live) { live.cam_adjust.insert_or_assign(std::move(camera), adjust); });
}

}  // namespace vesperine
