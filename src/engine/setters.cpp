/*
 * Changes what an output shows, and decides whether a new value is a change at all. The functions
 * for a place pick the outputs with place_serves and hand the value to the per-output setters,
 * which compare it with what is on air and replace it only when it differs. The version rises even
 * if both setters skipped.
 */
#include "engine/setters.h"

#include <utility>

#include "platform/clock.h"

namespace vesperine {

// Any code other than screen or stream, not just kPlaceBoth, reaches both outputs.
bool place_serves(const LiveState& live, int place, int index) {
  if (live.mirror) return true;
  if (place == kPlaceScreen) return index == 0;
  if (place == kPlaceStream) return index == 1;
  return true;
}

// Sound and looping don't count for an image, so two references to the same image file match
// whatever those flags hold.
bool media_ref_eq(const MediaRef& a, const MediaRef& b) {
  if (a.kind != b.kind || a.path != b.path) return false;
  return a.kind == MediaRefKind::Image || (a.sound == b.sound && a.looping == b.looping);
}

// Compares only the fields the kind uses: two Color backgrounds with the same first colour are
// equal even if their second colours differ.
bool background_eq(const Background& a, const Background& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case BackgroundKind::Color: return a.colors[0] == b.colors[0];
    case BackgroundKind::Gradient: return a.colors == b.colors;
    case BackgroundKind::Image:
    case BackgroundKind::Video:
    case BackgroundKind::Camera: return a.text == b.text;
  }
  return false;
}

namespace {

bool pip_eq(const std::optional<Background>& a, const std::optional<Background>& b) {
  if (!a || !b) return !a && !b;
  return background_eq(*a, *b);
}

}  // namespace

bool slide_eq(const std::optional<Slide>& a, const std::optional<Slide>& b) {
  if (!a || !b) return !a && !b;
  if (a->kind != b->kind || a->text != b->text || a->caption != b->caption || a->label != b->label) return false;
  if (!a->media || !b->media) return !a->media && !b->media;
  return media_ref_eq(*a->media, *b->media);
}

void set_background(OutputLive& out, Background value, Transition transition) {
  if (background_eq(value, out.background)) return;
  // The old value must move to prev_background before the new one lands, or there would be nothing
  // left to fade from.
  out.prev_background = std::move(out.background);
  out.background = std::move(value);
  out.bg_t0 = clock_seconds();
  out.transition = transition;
}

void set_slide(OutputLive& out, std::optional<Slide> value, Transition transition) {
  if (slide_eq(value, out.slide)) return;
  out.prev_slide = std::move(out.slide);
  out.slide = std::move(value);
  out.slide_t0 = clock_seconds();
  out.transition = transition;
}

// Without a value the layout becomes Off, whatever the caller passed. The same source with another
// layout is a change and restarts pip_t0; no previous source is kept.
void set_pip(OutputLive& out, std::optional<Background> value, PipLayout layout) {
  const PipLayout effective = value ? layout : PipLayout::Off;
  const bool both_absent = !value && !out.pip && out.pip_layout == PipLayout::Off;
  const bool same = value && out.pip && pip_eq(value, out.pip) && out.pip_layout == layout;
  if (both_absent || same) return;
  out.pip = std::move(value);
  out.pip_layout = effective;
  out.pip_t0 = clock_seconds();
}

void set_background_on(LiveState& live, int place, const Background& value, Transition transition) {
  // Each call copies value, so the moves inside the first setter leave it intact for the second
  // output.
  if (place_serves(live, place, 0)) set_background(live.outputs[0], value, transition);
  if (place_serves(live, place, 1)) set_background(live.outputs[1], value, transition);
  ++live.version;
}

void set_slide_on(LiveState& live, int place, const std::optional<Slide>& value, Transition transition) {
  if (place_serves(live, place, 0)) set_slide(live.outputs[0], value, transition);
  if (place_serves(live, place, 1)) set_slide(live.outputs[1], value, transition);
  ++live.version;
}

void set_pip_on(LiveState& live, int place, const std::optional<Background>& value, PipLayout layout) {
  if (place_serves(live, place, 0)) set_pip(live.outputs[0], value, layout);
  if (place_serves(live, place, 1)) set_pip(live.outputs[1], value, layout);
  ++live.version;
}

void set_mirror(LiveState& live, bool on) {
  live.mirror = on;
  if (on) {
    const OutputLive screen = live.outputs[0];
    OutputLive& stream = live.outputs[1];
    // Going through the setters means a part of the stream output that already matches keeps its
    // start time. Switching the mirror off skips this block, so the stream keeps its last picture.
    set_background(stream, screen.background, Transition::Fade);
    set_slide(stream, screen.slide, Transition::Fade);
    if (stream.black != screen.black) {
      stream.black = screen.black;
      stream.black_t0 = clock_seconds();
    }
    set_pip(stream, screen.pip, screen.pip_layout);
    if (stream.clean != screen.clean) {
      stream.clean = screen.clean;
      stream.clean_t0 = clock_seconds();
    }
  }
  ++live.version;
}

}  // namespace vesperine
