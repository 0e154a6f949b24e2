// The Cameras & screens view: layout of the two columns, the source list and
// the camera search with its answer.
//
// Sections: ---- Layout ---- | ---- The camera search ---- | ---- Texts ----
//           ---- Source list ---- | ---- The view ----

#include "ui_sources/sources_view.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "engine/operations.h"
#include "model/file_names.h"
#include "model/source_key.h"
#include "app/widgets/probe.h"
#include "platform/clock.h"
#include "ui_sources/capture_picker.h"
#include "ui_sources/source_preview.h"
#include "ui_sources/source_tiles.h"

namespace vesperine {

// ---- Layout ----

SourceColumns sources_columns(float width) {
  // A negative width counts as zero, so the stacked case below never hands out a negative column.
  width = std::max(width, 0.0f);
  SourceColumns c;
  // A strip of 1000 gives a preview of 560 and a list of 428. At 600 the share is only 336, so the
  // 360 minimum holds and the list gets 228. Below 572 (360 + 12 + 200) the list would fall under
  // kStackBelow and the columns stack.
  c.preview = std::max(0.56f * width, 360.0f);
  c.list = width - c.preview - 12.0f;
  if (c.list < kStackBelow) {
    // Too narrow for two columns: one under the other, each as wide as the strip.
    c.stacked = true;
    c.preview = width;
    c.list = width;
  }
  return c;
}

// Half of what is left after the 10-point gap that tile_rows puts between two tiles: a list of 428
// gives tiles of 209. The two tens must change together.
float list_tile_width(float width) { return std::max((width - 10.0f) * 0.5f, 0.0f); }

// ---- The camera search ----

void start_capture(App& app, bool requested) {
  // Set before the early returns: a press while a periodic search is running marks that search as
  // asked for, so its answer is told to the operator.
  if (requested) app.probe_asked = true;
  if (app.camera_list_pending.pending()) return;
  if (!app.ffmpeg) {
    if (requested && !still_looking_for_ffmpeg(app)) {
      push_toast(app, "Cameras and screen capture need FFmpeg. Open Stream setup to add it.", true);
    }
    return;
  }
  // A search thread still at work after its answer timed out blocks the next:
  // a device that hangs the listing must not pile up one stuck thread per search.
  std::shared_ptr<std::atomic<bool>>& busy = app.ui.sources.search_busy;
  if (busy && busy->load()) return;
  // Each search gets a flag of its own, and the job holds a shared copy of it, so the flag
  // outlives whatever happens to the view's state while the thread runs.
  busy = std::make_shared<std::atomic<bool>>(true);
  // The interval counts from the start of a search, not from its answer: one that took longer than
  // kSearchEveryS is followed by the next as soon as it is no longer pending.
  app.probe_started_at = clock_seconds();
  auto lister = app.list_cameras;
  std::filesystem::path ffmpeg = app.ffmpeg->path;
  app.camera_list_pending = app.jobs.run<std::vector<SourceChoice>>(
      "camera-list",
      [lister, ffmpeg, busy]() {
        // The destructor clears the flag however the listing ends, by return or by exception.
        // Without that, the busy check above would turn away every later search.
        struct Done {
          std::atomic<bool>& flag;
          ~Done() { flag.store(false); }
        } done{*busy};
        return lister ? lister(ffmpeg) : std::vector<SourceChoice>{};
      },
      [](App& a, JobResult<std::vector<SourceChoice>> answer) {
        if (answer.ok()) {
          // A good answer ends the streak, so the next failure is told again.
          a.ui.sources.search_failing = false;
          apply_camera_list(a, std::move(*answer.value));
          return;
        }
        // A listing that hangs or fails: said once per streak, and always when asked.
        const bool asked = std::exchange(a.probe_asked, false);
        if (asked || !a.ui.sources.search_failing) {
          push_toast(a, "Couldn't look for cameras (" + answer.error + "). Vesperine tries again while this tab is open.",
                     true);
        }
        a.ui.sources.search_failing = true;
      },
      app.ui.sources.search_timeout_s);
}

// When a timed-out search's thread is still at work this can stay true frame after frame:
// start_capture then returns before it renews probe_started_at, and the search starts on the first
// frame after the thread has ended.
bool periodic_search_due(const App& app, double now) {
  return !app.camera_list_pending.pending() && app.ffmpeg && !app.screenshot_path &&
         now - app.probe_started_at > kSearchEveryS;
}

void apply_camera_list(App& app, std::vector<SourceChoice> received) {
  auto has_id = [](const std::vector<SourceChoice>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const SourceChoice& c) { return c.id == id; });
  };
  // What the search found comes first, then the added sources it did not report; on the same id
  // the received entry wins.
  std::vector<SourceChoice> merged = received;
  for (const SourceChoice& added : app.added_sources) {
    if (!has_id(received, added.id)) merged.push_back(added);
  }
  // Compared with the old strip_sources, so this must come before the list is replaced below. With
  // camera A listed and A and B received, only B is new.
  std::vector<SourceChoice> new_cameras;
  for (const SourceChoice& c : merged) {
    if (c.kind == 0 && !has_id(app.strip_sources, c.id)) new_cameras.push_back(c);
  }
  const bool asked = std::exchange(app.probe_asked, false);
  // Read before cameras_listed is set: the first listing finds every camera new, and those already
  // plugged in at the start are not announced as connected.
  const bool had = app.cameras_listed;
  app.strip_sources = merged;
  app.cameras_listed = true;
  // A player that failed before the camera was there starts afresh when next wanted.
  for (const SourceChoice& c : new_cameras) app.players().stop_media(SourceKey::capture(c.id).str());
  const auto count = static_cast<std::size_t>(
      std::count_if(merged.begin(), merged.end(), [](const SourceChoice& c) { return c.kind == 0; }));
  // A requested search is answered with the count even when nothing changed, and that one toast
  // stands in for the "Camera connected" one.
  if (asked) {
    push_toast(app, found_cameras_text(count), count == 0);
  } else if (had && !new_cameras.empty()) {
    std::string labels;
    for (const SourceChoice& c : new_cameras) labels += (labels.empty() ? "" : ", ") + c.label;
    push_toast(app, "Camera connected: " + labels, false);
  }
}

// ---- Texts ----

std::string camera_section_hint(bool replied, bool searching) {
  // Only until the first successful answer; after that the periodic searches would make the hint
  // flicker between the two texts every few seconds.
  if (!replied && searching) return "Looking for cameras…";
  return "No cameras found yet. Plug one in and it shows up here by itself.";
}

std::string found_cameras_text(std::size_t cameras) {
  if (cameras == 0) {
    return "No cameras found. Check the cable and close other apps that use the camera. Vesperine keeps looking "
           "while this tab is open.";
  }
  if (cameras == 1) return "Found 1 camera";
  return "Found " + std::to_string(cameras) + " cameras";
}

std::vector<OnAirRow> on_air_rows(const LiveState& live) {
  auto row = [&](std::string label, int index) {
    const OutputLive& out = live.outputs[static_cast<std::size_t>(index)];
    // has_second follows the second source alone, whatever its layout, so the row offers "Back to
    // one picture" whenever there is one to remove.
    OnAirRow r{std::move(label), background_short_label(out.background), out.pip.has_value(), index};
    if (out.pip) {
      if (out.pip_layout == PipLayout::Corner) r.text += " + " + background_short_label(*out.pip) + " in the corner";
      if (out.pip_layout == PipLayout::Side) r.text += " | " + background_short_label(*out.pip) + " side by side";
    }
    return r;
  };
  // Mirrored outputs show the same thing, so output 0 speaks for both; its index goes back through
  // back_to_one to clear_pip together with the mirror flag.
  if (live.mirror) return {row("Screen & stream", 0)};
  return {row("Church screen", 0), row("Stream", 1)};
}

// ---- Source list ----

namespace {

// One tile with its label under it; true when the tile was clicked.
bool tile_cell(App& app, GuiContext& gui, const Background& key, const std::string& label, float w) {
  // The group makes tile and label one item, so that SameLine in tile_rows sets the next cell
  // beside both and not beside the label.
  ImGui::BeginGroup();
  const bool selected = app.selected_source && app.selected_source->kind == key.kind && *app.selected_source == key;
  const bool clicked = source_tile(app, gui, key, w, w * 9.0f / 16.0f, false, selected);
  ImGui::PushFont(font_for(Family::Body, 12.0f));
  // The tile width can be zero in a very narrow list; the label is given at least one point.
  ellipsised_text(label, std::max(w, 1.0f));
  ImGui::PopFont();
  ImGui::EndGroup();
  return clicked;
}

// Tiles two to a row; the first clicked one is reported.
void tile_rows(App& app, GuiContext& gui, const std::vector<std::pair<Background, std::string>>& tiles, float width,
               SourceListAction& action) {
  const float w = list_tile_width(width);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (i % 2 == 1) ImGui::SameLine(0.0f, 10.0f);
    // tile_cell stands first in the condition because it also draws: the other way round, the
    // tiles after a clicked one would be missing for that frame. The action is shared by all
    // sections, so the first click holds across them too.
    if (tile_cell(app, gui, tiles[i].first, tiles[i].second, w) && !action.clicked) action.clicked = tiles[i].first;
  }
}

void section_caption(const char* text) {
  ImGui::Dummy(ImVec2(0, 4));
  caption_label(text);
}

SourceListAction capture_window(App& app, GuiContext& gui, float width) {
  SourceListAction action;
  const float wrap_x = ImGui::GetCursorPosX() + width;
  ImGui::PushTextWrapPos(wrap_x);
  // 1. Header.
  heading_text("Sources");
  ImGui::SameLine();
  // Only a requested search disables the button. During a periodic one it stays live, and a press
  // then turns that search into a requested one.
  const bool looking = app.camera_list_pending.pending() && app.probe_asked;
  const char* find_label = looking ? "Looking…" : "Find cameras & screens";
  align_right(plain_button_width(find_label));
  if (looking) ImGui::BeginDisabled();
  if (action_button(find_label)) action.find = true;
  if (looking) ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("Vesperine also checks by itself every few seconds while this tab is open, so a camera you "
                      "plug in shows up on its own");
  }
  // 2. Cameras, then screens.
  std::vector<std::pair<Background, std::string>> cameras, screens;
  // Kind 0 is a camera and everything else counts as a screen; both are keyed by their capture id
  // through Background::camera.
  for (const SourceChoice& c : app.strip_sources) {
    (c.kind == 0 ? cameras : screens).emplace_back(Background::camera(c.id), c.label);
  }
  section_caption("Cameras & capture cards");
  if (cameras.empty()) {
    const std::string hint = camera_section_hint(app.cameras_listed, app.camera_list_pending.pending());
    hint_text(hint.c_str());
    probe_item(hint);
  } else {
    tile_rows(app, gui, cameras, width, action);
  }
  section_caption("Screen capture");
  const float row_left = ImGui::GetCursorScreenPos().x;
  if (bold_button("Choose screen or window…", palette::amber, palette::ink, ImVec2(0, 30))) action.choose_screen = true;
  hover_text("Pick a whole display or a single app window to show");
  // The checkbox goes under the button when the column is too narrow for both.
  const ImGuiStyle& style = ImGui::GetStyle();
  // Worked out ahead, since the place must be chosen before the checkbox is drawn: a square as
  // high as a frame, the inner spacing, then the label.
  const float checkbox_width =
      ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Show mouse pointer").x;
  if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + checkbox_width <= row_left + width) ImGui::SameLine();
  bool pointer = app.players().show_mouse_pointer();
  if (checkbox("Show mouse pointer", &pointer)) app.players().set_show_mouse_pointer(pointer);
  hover_text("Applies the next time a screen starts; press Try again to apply now");
  if (screens.empty()) {
    hint_text("Shows a computer screen, for example slides from a laptop or a website.");
    probe_item("Shows a computer screen, for example slides from a laptop or a website.");
  } else {
    tile_rows(app, gui, screens, width, action);
  }
  // 3. Pictures and videos of the library.
  section_caption("Pictures & videos");
  std::vector<std::pair<Background, std::string>> media;
  for (const MediaFile& m : app.library.media) {
    // Sound files have no picture to put on air.
    if (m.kind == MediaKind::Audio) continue;
    media.emplace_back(m.kind == MediaKind::Video ? Background::video(m.path) : Background::image(m.path),
                       file_name_string(m.path));
  }
  if (media.empty()) {
    hint_text("Add pictures and videos in the Media tab on the left.");
    probe_item("Add pictures and videos in the Media tab on the left.");
  } else {
    tile_rows(app, gui, media, width, action);
  }
  // 5. What is on air now.
  ImGui::Dummy(ImVec2(0, 8));
  caption_label("On air now");
  for (const OnAirRow& row : on_air_rows(app.frame.live)) {
    // With separate outputs two rows can each have a "Back to one picture" button; the output
    // index keeps their ImGui ids apart.
    ImGui::PushID(row.output);
    const float left = ImGui::GetCursorScreenPos().x;
    ImGui::PushFont(font_for(Family::Body, 12.5f));
    ImGui::TextColored(to_imvec4(palette::muted), "%s:", row.label.c_str());
    ImGui::SameLine();
    ImGui::TextUnformatted(row.text.c_str());
    probe_item(row.label + ": " + row.text);
    ImGui::PopFont();
    if (row.has_second) {
      // The button goes under the text when the column is too narrow for both.
      const float button = plain_button_width("Back to one picture");
      if (ImGui::GetItemRectMax().x + 8.0f + button <= left + width) ImGui::SameLine(0.0f, 8.0f);
      if (action_button("Back to one picture")) action.back_to_one = row.output;
    }
    ImGui::PopID();
  }
  ImGui::PopTextWrapPos();
  return action;
}

}  // namespace

// Called after the list is drawn, so a choice never changes the sources or the selection halfway
// through a frame.
void apply_source_list(App& app, const SourceListAction& action) {
  // 4. A click only selects: nothing on air changes.
  if (action.clicked) app.selected_source = *action.clicked;
  if (action.find) start_capture(app, true);
  if (action.choose_screen) open_capture_picker(app);
  if (action.back_to_one) clear_pip(*app.engine, app.frame.live.mirror, *action.back_to_one);
}

// ---- The view ----

void sources_view(App& app, GuiContext& gui) {
  // The periodic search, and a repaint so it is tried again while nothing else happens.
  app.ui.sources.drawn_frame = gui.frame_number() + 1;  // 0: never drawn
  if (periodic_search_due(app, clock_seconds())) start_capture(app, false);
  // Matches kSearchEveryS: without a repaint an idle window would draw no frame, and no search
  // would come due.
  gui.repaint_after_ms(4000);

  SourceListAction action;
  if (ImGui::BeginChild("sources", ImVec2(0, 0))) {
    // Measured inside the scroll area: its scroll bar takes width from both columns.
    const SourceColumns columns = sources_columns(ImGui::GetContentRegionAvail().x);
    // Kept from before the preview moves the cursor: the list beside it starts at the same height.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    {
      Card card(CardStyle{palette::card, palette::border, 1.0f, 10.0f, ImVec2(10.0f, 10.0f)});
      source_preview(app, gui, columns.preview);
    }
    ImGui::EndGroup();
    if (!columns.stacked) {
      // Opens the group that the shared EndGroup below closes, as BeginGroup does in the stacked
      // branch. The 12 is the gap sources_columns took off the list's width.
      begin_group_at(ImVec2(top.x + columns.preview + 12.0f, top.y));
    } else {
      ImGui::Dummy(ImVec2(0, 6));
      ImGui::BeginGroup();
    }
    action = capture_window(app, gui, columns.list);
    ImGui::EndGroup();
  }
  // ImGui wants EndChild even when BeginChild returned false; the action is then still empty and
  // applying it does nothing.
  ImGui::EndChild();
  apply_source_list(app, action);
}

}  // namespace vesperine
