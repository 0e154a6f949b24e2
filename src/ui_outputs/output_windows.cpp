// The output windows and the window entries of the output menus.
//
// Sections: ---- Windows ---- | ---- Content ---- | ---- Menu entries ----

#include "ui_outputs/output_windows.h"

#include <algorithm>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/widgets.h"

namespace vesperine {

namespace {

// A menu entry whose label may start with an emoji: the icon is drawn in the
// room the leading spaces keep free.
std::string padded_label(const IconLabel& parts, const char* label) {
  // ImGui shows only the part before "##" but builds the ID from the whole string, so entries with
  // equal text and different icons stay distinct.
  return (parts.icon ? "      " + parts.text : parts.text) + "##" + label;
}

// Works on the item drawn last, so it must follow that item directly. The icon is centred in the
// row: a height of 20 and a size of 14 put it 3 points down.
void draw_entry_icon(const IconLabel& parts) {
  if (!parts.icon) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const float size = ImGui::GetFontSize();
  const float h = ImGui::GetItemRectSize().y;
  draw_icon(ImGui::GetWindowDrawList(), *parts.icon, ImVec2(min.x, min.y + (h - size) * 0.5f), size,
            ImGui::GetColorU32(ImGuiCol_Text));
}

// As with BeginMenu, the caller must call EndMenu when this returns true, and only then.
bool icon_menu(const char* label) {
  const IconLabel parts = split_icon_label(label);
  const bool open = ImGui::BeginMenu(padded_label(parts, label).c_str());
  draw_entry_icon(parts);
  probe_item(label);
  return open;
}

// The mode an output returns to when it leaves full screen or loses its display; the display
// number has no meaning for a plain window.
constexpr OutputWindowMode kWindow{OutputWindowMode::Kind::Window, 0};

}  // namespace

// ---- Windows ----

std::string output_window_title(int index) {
  return std::string("Vesperine \u00b7 ") + (index == 0 ? "In-church screen" : "Live stream");
}

OutputWindowSpec output_window_spec(int index, const OutputWindowMode& mode, const std::optional<DisplayRect>& rect) {
  OutputWindowSpec spec;
  spec.title = output_window_title(index);
  // Index and mode are both part of the identity, so the two outputs never share one, and a full
  // screen window adds its rectangle below.
  spec.identity = "vesperine-output" + std::to_string(index) + output_mode_text(mode);
  switch (mode.kind) {
    case OutputWindowMode::Kind::Window: break;
    case OutputWindowMode::Kind::Mini:
      // 400 by 225 is exactly 16:9, so the picture fills the mini window without bars.
      spec.width = 400.0f;
      spec.height = 225.0f;
      spec.floating = true;
      break;
    case OutputWindowMode::Kind::Full:
      // Without a rectangle the position and size keep their defaults, yet the window is still
      // borderless. show_output_windows turns such a mode into a plain window before it asks for a
      // spec.
      if (rect) {
        // Borderless on the display's rectangle; a changed rectangle makes a new window.
        spec.x = rect->x;
        spec.y = rect->y;
        spec.width = rect->width;
        spec.height = rect->height;
        spec.identity += "@" + std::to_string(rect->x) + "," + std::to_string(rect->y) + "," +
                         std::to_string(rect->width) + "x" + std::to_string(rect->height);
      }
      spec.floating = true;
      spec.decorated = false;
      spec.resizable = false;
      break;
  }
  return spec;
}

// Finds the largest centred 16:9 rectangle. An area of 800 by 600 is limited by its width: the
// picture is 800 by 450 with an offset of 75 above. An area of 1600 by 450 is limited by its
// height: 800 by 450 with 400 at each side. A negative area gives size 0.
PictureFit fit_picture(ImVec2 area) {
  const float w = std::max(0.0f, std::min(area.x, area.y * 16.0f / 9.0f));
  const float h = w * 9.0f / 16.0f;
  return {ImVec2((area.x - w) * 0.5f, (area.y - h) * 0.5f), ImVec2(w, h)};
}

// ---- Content ----

namespace {

// The right-click menu of an output window.
void output_panel_header(int index, const std::optional<OutputWindowMode>& mode,
                         const std::vector<DisplayInfo>& displays, std::optional<OutputAction>& chosen) {
  ImGui::PushFont(font_for(Family::Heading, 15.0f));
  ImGui::TextColored(to_imvec4(palette::text), "%s", index == 0 ? "In-church screen" : "Live stream");
  ImGui::PopFont();
  ImGui::Separator();
  output_window_menu(mode, displays, chosen);
}

// The content of one output window: the picture on black, the double click, the
// menu, Escape and the close button.
ModeRequest output_viewport(std::uint64_t texture, const OutputWindowMode& mode, std::size_t default_display,
                            int index, const std::vector<DisplayInfo>& displays, bool close_requested,
                            std::optional<OutputAction>& chosen) {
  // Only a double click, the close button or Escape fills this in; menu choices travel separately
  // through `chosen`. The caller carries out both after the window has ended.
  ModeRequest request;
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 1));
  // No window background: the area is painted once below (a software renderer
  // pays for every layer, and this window redraws at the compositor's rate).
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground;
  ImGui::Begin("output", nullptr, flags);
  // Begin has already read these styles. Popping them here gives the right-click menu its normal
  // padding and border.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 area = ImGui::GetContentRegionAvail();
  // ImGui does not accept an invisible button of size zero, so each side is at least 1 even when
  // the window has no room.
  ImGui::InvisibleButton("picture", ImVec2(std::max(area.x, 1.0f), std::max(area.y, 1.0f)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  probe_item("output picture");
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(origin.x + area.x, origin.y + area.y);
  if (texture == 0) {
    dl->AddRectFilled(origin, end, IM_COL32(0, 0, 0, 255));
  } else {
    // The picture, and black only where it leaves bars.
    const PictureFit fit = fit_picture(area);
    const ImVec2 min(origin.x + fit.offset.x, origin.y + fit.offset.y);
    const ImVec2 max(min.x + fit.size.x, min.y + fit.size.y);
    const ImU32 black = IM_COL32(0, 0, 0, 255);
    // Only a real gap is painted, so a picture that fills the area costs no extra rectangles.
    if (fit.offset.x > 0.0f) {
      dl->AddRectFilled(origin, ImVec2(min.x, end.y), black);
      dl->AddRectFilled(ImVec2(max.x, origin.y), end, black);
    }
    if (fit.offset.y > 0.0f) {
      dl->AddRectFilled(origin, ImVec2(end.x, min.y), black);
      dl->AddRectFilled(ImVec2(origin.x, max.y), end, black);
    }
    dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture)), min, max);
  }
  // Later checks win within a frame.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    request = {true, mode.kind == OutputWindowMode::Kind::Full
                         ? kWindow
                         : OutputWindowMode{OutputWindowMode::Kind::Full, default_display}};
  }
  if (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopup("output_menu");
  ImGui::SetNextWindowSizeConstraints(ImVec2(250.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup("output_menu")) {
    output_panel_header(index, mode, displays, chosen);
    ImGui::EndPopup();
  }
  // An empty mode means the window is to be closed. If Escape is pressed in full screen in the
  // same frame, the check below replaces this and the output becomes a plain window.
  if (close_requested) request = {true, std::nullopt};
  // The `false` turns key repeat off, so holding Escape acts once. In the other modes Escape
  // requests nothing.
  if (mode.kind == OutputWindowMode::Kind::Full && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    request = {true, kWindow};
  }
  ImGui::End();
  return request;
}

}  // namespace

// Runs each open output through the same steps: settle its mode, draw the window, then apply what
// the user asked for. An empty slot draws nothing.
void show_output_windows(App& app, GuiContext& gui) {
  // A monitor came or went: list the displays again.
  if (gui.take_monitors_changed()) spawn_display_refresh(app);
  const std::vector<DisplayInfo> displays = display_list_copy(app);
  // The setting counts from 1 while the list counts from 0: a setting of 2 means index 1, and both
  // 0 and 1 mean the first display.
  const std::size_t default_display =
      app.settings.projector_display == 0 ? 0 : static_cast<std::size_t>(app.settings.projector_display - 1);
  for (int i = 0; i < 2; ++i) {
    // A reference into the app, so a mode changed just below already applies to the window drawn
    // in this frame.
    std::optional<OutputWindowMode>& slot = app.output_windows[static_cast<std::size_t>(i)];
    if (!slot) continue;
    std::optional<DisplayRect> rect;
    if (slot->kind == OutputWindowMode::Kind::Full) {
      rect = display_rect(displays, app.pixels_per_point, slot->display);
      // The display went away (unplugged, or the list changed): a window, never a
      // full screen guessed onto whatever monitor is left.
      if (!rect) {
        slot = kWindow;
      } else if (display_of_window(app) == slot->display) {
        // The main window now stands on that display: keep it usable.
        set_output_window(app, i, slot);
      }
    }
    // A display can go away while nothing else moves: look at the list again now and then.
    if (slot->kind == OutputWindowMode::Kind::Full) gui.repaint_after_ms(1000);
    // A copy, so the spec and the content are built from one and the same mode.
    const OutputWindowMode mode = *slot;
    // When the window could not be begun, end_output_window is skipped along with the drawing.
    if (!gui.begin_output_window(i, output_window_spec(i, mode, rect))) continue;
    std::optional<OutputAction> chosen;
    const std::uint64_t texture = app.textures[static_cast<std::size_t>(i)].value_or(0);
    const ModeRequest request = output_viewport(texture, mode, default_display, i, displays,
                                                gui.output_window_close_requested(i), chosen);
    gui.end_output_window(i);
    OutputsState& state = app.ui.outputs;
    // Counts a picture once for each window: if pictures_taken stays at 7 over two redraws, only
    // the first raises the counter. A jump from 7 to 10 also counts as one, since one picture was
    // drawn.
    if (texture != 0 && state.window_picture[static_cast<std::size_t>(i)] != state.pictures_taken) {
      state.window_picture[static_cast<std::size_t>(i)] = state.pictures_taken;
      ++state.window_pictures[static_cast<std::size_t>(i)];
    }
    // The menu's action comes first, so when a frame brings both, the mode request has the last
    // word on the window.
    if (chosen) apply_output_action(app, i, *chosen);
    if (request.asked) set_output_window(app, i, request.mode);
  }
}

// ---- Menu entries ----

bool menu_entry(const char* label, bool selected) {
  const IconLabel parts = split_icon_label(label);
  const bool clicked = ImGui::Selectable(padded_label(parts, label).c_str(), selected);
  draw_entry_icon(parts);
  probe_item(label);
  return clicked;
}

void display_picker(const std::vector<DisplayInfo>& displays, const std::optional<OutputWindowMode>& mode,
                    std::optional<OutputAction>& chosen) {
  for (std::size_t d = 0; d < displays.size(); ++d) {
    const bool selected = mode && mode->kind == OutputWindowMode::Kind::Full && mode->display == d;
    // Two displays can have the same name; the index keeps their entries apart.
    ImGui::PushID(static_cast<int>(d));
    if (selectable(displays[d].name.c_str(), selected)) {
      // `d` is a position in the list shown now, the same numbering that OutputWindowMode uses for
      // its display.
      chosen = OutputAction{OutputAction::Kind::Full, d};
      ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
  }
  ImGui::Separator();
  if (action_button("Look for displays again")) {
    chosen = OutputAction{OutputAction::Kind::FindDisplays, 0};
    ImGui::CloseCurrentPopup();
  }
}

// Shared by the monitor's menu and the output window's own menu. It writes `chosen` only on a
// click, so a caller can pass one variable through several groups of entries.
void output_window_menu(const std::optional<OutputWindowMode>& mode, const std::vector<DisplayInfo>& displays,
                        std::optional<OutputAction>& chosen) {
  if (icon_menu("\U0001F5A5  Show full screen on")) {
    display_picker(displays, mode, chosen);
    ImGui::EndMenu();
  }
  // With the output closed `mode` is empty, and neither this entry nor the mini one is marked.
  if (menu_entry("\U0001F5D4  Open in a window", mode && mode->kind == OutputWindowMode::Kind::Window)) {
    chosen = OutputAction{OutputAction::Kind::Window, 0};
  }
  if (menu_entry("\u25A3  Mini window (stays on top)", mode && mode->kind == OutputWindowMode::Kind::Mini)) {
    chosen = OutputAction{OutputAction::Kind::Mini, 0};
  }
  hover_text("A small floating copy you can keep in a corner of your screen");
  // The check of `mode` comes first, so without an open window the entry is not drawn at all.
  if (mode && menu_entry("\u2715  Close output window", false)) chosen = OutputAction{OutputAction::Kind::Close, 0};
}

}  // namespace vesperine
