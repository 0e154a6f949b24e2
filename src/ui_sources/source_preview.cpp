// The preview card: header, big preview, placement, corner controls, help box
// and framing.
//
// Sections: ---- Pure parts ---- | ---- Placement ---- | ---- Drawing ----

#include "ui_sources/source_preview.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/probe.h"
#include "app/widgets/widgets.h"
#include "engine/operations.h"
#include "ui_sources/picture_help.h"
#include "ui_sources/source_tiles.h"

namespace vesperine {

// ---- Pure parts ----

std::string preview_title(const std::optional<Background>& selected) {
  return selected ? background_short_label(*selected) : "Pick a camera or screen on the right";
}

// Only place 2 with mirroring off reads output 1. With mirroring on, place 2 reads output 0 like
// the other places.
int corner_output(const LiveState& live, int place) { return place != 2 || live.mirror ? 0 : 1; }

// The tolerance absorbs float rounding. A size between the presets lights no chip, and neither
// does a NaN.
bool size_chip_selected(float shown, float value) { return std::fabs(shown - value) < 0.01f; }

bool framing_changed(const CamAdjust& start, const CamAdjust& now) {
  // `!=` is true for a NaN on either side.
  return start.zoom != now.zoom || start.x != now.x || start.y != now.y;
}

CamAdjust camera_framing(const LiveState& live, const std::string& choice) {
  auto it = live.cam_adjust.find(choice);
  // A choice without an entry counts as wide; looking it up stores nothing.
  return it == live.cam_adjust.end() ? kFramingWide : it->second;
}

bool is_screen_choice(const std::string& choice) { return SourceKey::capture(choice).is_screen_or_window(); }

// ---- Placement ----

void place_source(App& app, Placement placement, const Background& source) {
  Engine& engine = *app.engine;
  // Full and NextToSlides replace the background, while Corner and SideBySide leave it and differ
  // just in the layout of the second picture. Only Full also asks to clear a second picture of the
  // same source, so that it isn't shown over itself.
  switch (placement) {
    case Placement::Full:
      show_background(engine, app.place, source, app.transition);
      clear_pip_if_source(engine, app.place, source);
      break;
    case Placement::Corner: show_pip(engine, app.place, source, PipLayout::Corner); break;
    case Placement::NextToSlides:
      show_background(engine, app.place, source, app.transition);
      set_layout(engine, SlideLayout::SideLeft, app.place);
      break;
    case Placement::SideBySide: show_pip(engine, app.place, source, PipLayout::Side); break;
  }
}

// ---- Drawing ----

namespace {

// Items placed left to right inside a known width, going on to a new line when
// the next one would not fit (the card is narrower than the window).
class RowInWidth {
 public:
  // The left edge is taken from the cursor, so create the row when the cursor stands where its
  // first item will go.
  RowInWidth(float width, float spacing = 6.0f)
      : left_(ImGui::GetCursorScreenPos().x), right_(left_ + width), spacing_(spacing) {}
  // Call it right before each item with that item's width, because it measures from the last item
  // drawn. ImGui starts a new line by itself, so wrapping means not calling SameLine. With the
  // right edge at 300 and the last item ending at 200, a 94 wide item still fits (200 + 6 + 94)
  // and a 95 wide one wraps.
  void next(float item_width) {
    if (!first_ && ImGui::GetItemRectMax().x + spacing_ + item_width <= right_) ImGui::SameLine(0.0f, spacing_);
    // The first item skips the test, which would otherwise measure whatever was drawn before the
    // row.
    first_ = false;
  }

 private:
  float left_, right_, spacing_;
  bool first_ = true;
};

void small_label(const char* text) {
  ImGui::PushFont(font_for(Family::Body, 12.0f));
  ImGui::TextColored(to_imvec4(palette::muted), "%s", text);
  ImGui::PopFont();
}

struct PlacementButton {
  const char* label;
  const char* hover;
  Placement placement;
};
// The buttons appear in the order of this table.
constexpr PlacementButton kPlacementButtons[] = {
    {"Show full picture", "Put this source behind everything, filling the picture", Placement::Full},
    {"Corner picture", "Show this source small in the top-right corner over the main picture", Placement::Corner},
    {"Next to slides", "Slide text on one half, this camera or screen on the other half", Placement::NextToSlides},
    {"Two pictures side by side", "Split the picture: the main picture on the left, this source on the right",
     Placement::SideBySide},
};

void corner_controls(App& app, const LiveState& live, float width) {
  const OutputLive& shown = live.outputs[static_cast<std::size_t>(corner_output(live, app.place))];
  // Size and corner are written together, so both start from the shown values and a click on one
  // chip carries the other along unchanged.
  float size = shown.pip_size;
  std::uint8_t corner = shown.pip_corner;
  bool changed = false;
  RowInWidth row(width);
  row.next(text_width(Family::Body, 12.0f, "Corner picture size"));
  small_label("Corner picture size");
  const std::pair<const char*, float> sizes[] = {{"Small", kPipSizeSmall}, {"Medium", kPipSizeMedium},
                                                 {"Large", kPipSizeLarge}};
  for (const auto& [label, value] : sizes) {
    row.next(text_width(Family::Semi, 12.5f, label) + 20.0f);
    // Compared with the shown size and not the edited one, so a click lights its chip once a later
    // snapshot has the new value.
    if (chip_toggle(size_chip_selected(shown.pip_size, value), label)) {
      size = value;
      changed = true;
    }
  }
  const std::pair<const char*, const char*> corners[] = {
      {"↖", "Top left"}, {"↗", "Top right"}, {"↙", "Bottom left"}, {"↘", "Bottom right"}};
  // "Place" goes to the next line together with its four arrows rather than
  // leaving the last arrow alone on a line.
  float place_width = text_width(Family::Body, 12.0f, "Place");
  // The 6 is the row's default spacing and the 20 is what each arrow adds below, so keep the three
  // places in step.
  for (const auto& c : corners) place_width += 6.0f + text_width(Family::Semi, 12.5f, c.first) + 20.0f;
  row.next(place_width);
  small_label("Place");
  // The code is both the index into the corners and the value stored: 0 top left, 1 top right, 2
  // bottom left, 3 bottom right. Reordering the arrows would change what a click sets.
  for (std::uint8_t code = 0; code < 4; ++code) {
    row.next(text_width(Family::Semi, 12.5f, corners[code].first) + 20.0f);
    if (chip_toggle(shown.pip_corner == code, corners[code].first)) {
      corner = code;
      changed = true;
    }
    hover_text(corners[code].second);
  }
  // Read from the output corner_output picked, but written by place; the engine call gets
  // app.place itself.
  if (changed) set_pip_size_corner(*app.engine, app.place, size, corner);
}

void framing_slider(const char* label, const char* id, float* value, float low, float high, const char* format,
                    float width) {
  small_label(label);
  // A very narrow card still gets a slider of 40 points.
  ImGui::SetNextItemWidth(std::max(width, 40.0f));
  ImGui::SliderFloat(id, value, low, high, format);
  probe_item(id);
}

void framing(App& app, const LiveState& live, const std::string& choice, float width) {
  ImGui::Dummy(ImVec2(0, 6));
  caption_label("Camera framing (digital zoom)");
  // The sliders edit a second copy, and this one stays as read so the end of the function can tell
  // whether anything moved.
  const CamAdjust start = camera_framing(live, choice);
  CamAdjust work = start;
  framing_slider("Zoom", "##zoom", &work.zoom, 1.0f, 4.0f, "%.2f×", width);
  framing_slider("Left / right", "##pan_x", &work.x, -1.0f, 1.0f, "%.2f", width);
  framing_slider("Up / down", "##pan_y", &work.y, -1.0f, 1.0f, "%.2f", width);
  RowInWidth row(width);
  const std::pair<const char*, CamAdjust> presets[] = {
      {"Wide", kFramingWide}, {"Pulpit", kFramingPulpit}, {"Close-up", kFramingCloseUp}};
  for (const auto& [label, adjust] : presets) {
    row.next(plain_button_width(label));
    // A preset replaces zoom and both offsets at once, and since it comes after the sliders it
    // wins over a drag in the same frame.
    if (action_button(label)) work = adjust;
  }
  hint_text("Framing applies wherever this camera is shown. For motorised cameras, keep using the camera's own remote.");
  // Dragging writes on each frame in which the value moved; an idle frame writes nothing.
  if (framing_changed(start, work)) set_cam_adjust(*app.engine, choice, work);
}

}  // namespace

void source_preview(App& app, GuiContext& gui, float width) {
  const float content = std::max(width - 22.0f, 1.0f);
  // Stays in force for the whole card, so both ways out of this function must pop it.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + content);
  // The preview edits the outputs, so it reads its own copy of the live state.
  const LiveState live = engine_snapshot(*app.engine);
  // 1. Header.
  ImGui::PushFont(font_for(Family::Heading, 16.0f));
  ImGui::TextUnformatted("Preview");
  ImGui::PopFont();
  // The title gets what "Preview" and the gap of 8 leave. The size is read here because it belongs
  // to the last item drawn, which the title would replace.
  const float title_width = std::max(content - ImGui::GetItemRectSize().x - 8.0f, 1.0f);
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::PushFont(font_for(Family::Body, 12.5f));
  const std::string title = preview_title(app.selected_source);
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::muted));
  ellipsised_text(title, title_width);
  probe_item("title:" + title);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // 2.
  hint_text("Only you see this preview. Nothing changes on the screen or stream until you press a button below.");
  // 3. The big preview.
  const float height = content * 9.0f / 16.0f;
  // With no source there is nothing to place or frame, so the card ends after a black box of the
  // same 16:9 size as the real preview. A width of 320 gives a height of 180.
  if (!app.selected_source) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + content, min.y + height);
    // Reserves the space in the layout, which shapes and text added to the draw list don't do.
    ImGui::Dummy(ImVec2(content, height));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, IM_COL32(0, 0, 0, 255), 6.0f);
    ImFont* font = font_for(Family::Body, 14.0f);
    const char* text = "No source selected";
    const ImVec2 size = font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, text);
    // Centred by halving the space left over: from 0 to 400 with a 120 wide text, the start is (0
    // + 400 - 120) / 2 = 140.
    dl->AddText(font, 14.0f, ImVec2((min.x + max.x - size.x) * 0.5f, (min.y + max.y - size.y) * 0.5f),
                to_imu32(palette::muted), text);
    probe_item(text);
    ImGui::PopTextWrapPos();
    return;
  }
  // A copy, so the steps below keep one source even if the app's selection changes while they run.
  const Background selected = *app.selected_source;
  source_tile(app, gui, selected, content, height, true, false);
  // 4. Placement.
  ImGui::Dummy(ImVec2(0, 4));
  {
    RowInWidth row(content);
    for (const PlacementButton& b : kPlacementButtons) {
      row.next(bold_button_width(b.label, 0.0f));
      // The engine changes at once, but the live copy was read before, so the corner controls
      // below still show the earlier state in this frame.
      if (bold_button(b.label, palette::amber, palette::ink, ImVec2(0, 32))) place_source(app, b.placement, selected);
      hover_text(b.hover);
    }
  }
  // 5.
  corner_controls(app, live, content);
  // 6. Help when the picture does not come through.
  if (std::optional<SourceKey> key = preview_source_key(selected)) {
    const std::string name = key->str();
    std::optional<std::string> error = app.players().media_error(name);
    const std::optional<double> waiting = app.players().waiting_for_frame(name);
    // An error brings the box up at once. Without one it waits until more than 6 seconds have
    // passed with no frame, so a source that is slow to start doesn't flash a warning.
    if (error || (waiting && *waiting > 6.0)) {
      // Picks the wording and which privacy page the box opens; a capture key that is no screen or
      // window gets the camera text.
      const bool screen = key->kind == SourceKey::Kind::Capture && key->is_screen_or_window();
      picture_help(app, error, name, screen);
    }
  }
  // 7. Framing of a capture.
  if (selected.kind == BackgroundKind::Camera) framing(app, live, selected.text, content);
  ImGui::PopTextWrapPos();
}

}  // namespace vesperine
