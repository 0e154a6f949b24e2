// The Media page.
//
// Sections: ---- Texts ---- | ---- Actions ---- | ---- File checks ---- | ---- Swatches ----
//           ---- Cards ---- | ---- Page ---- | ---- Carrying out ----

#include "ui_library/media_page.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "engine/operations.h"
#include "media/image_decode.h"
#include "model/file_names.h"
#include "platform/text_path.h"

namespace vesperine {

// ---- Texts ----

std::vector<std::string> media_dialog_extensions() {
  return {"png", "jpg", "jpeg", "webp", "bmp", "gif", "mp4", "mov", "m4v",
          "mkv", "webm", "avi", "mp3", "wav", "m4a", "aac", "flac", "ogg"};
}

std::string media_state_text(MediaFileState state) {
  // Checking gives an empty text like Ready, so a card shows no problem line until a check has
  // found one.
  switch (state) {
    case MediaFileState::Checking:
    case MediaFileState::Ready: return {};
    case MediaFileState::Missing: return "File not found. Was it moved or deleted?";
    case MediaFileState::Folder: return "This is a folder, not a file.";
    case MediaFileState::Empty: return "The file is empty.";
    case MediaFileState::Unreadable: return "Can't open this picture.";
  }
  return {};
}

// ---- Actions ----

void show_media_file(App& app, const MediaFile& file) {
  const std::string name = file_name_string(file.path);
  Slide slide{SlideKind::Media, "", "", std::nullopt, name};
  // Anything but a video is treated as a picture. That holds because card_buttons gives this
  // action to pictures and videos, not to sounds.
  slide.media = file.kind == MediaKind::Video ? MediaRef::video(file.path, true, false) : MediaRef::image(file.path);
  set_slides(app, name, {slide}, std::optional<std::size_t>(0));
  // The new set has a single slide, so both indexes must be 0; values left from a longer set would
  // point past its end.
  app.shown_slide = 0;
  app.selected_slide = 0;
  app.scroll_to_selected = true;
  show_slide(app, slide);
}

void use_as_background(App& app, const MediaFile& file) {
  // The same rule as for slides: sounds have no background button, so whatever isn't a video is a
  // picture.
  const Background bg = file.kind == MediaKind::Video ? Background::video(file.path) : Background::image(file.path);
  show_background(*app.engine, app.place, bg, app.transition);
}

void play_now(App& app, const std::string& path) {
  std::vector<std::string>& list = app.library.playlist;
  auto it = std::find(list.begin(), list.end(), path);
  if (it == list.end()) {
    list.push_back(path);
    // push_back may move the list's storage and invalidate the iterator, so it is set again to the
    // new last entry. A new path in a list of three ends up as entry 3.
    it = list.end() - 1;
  }
  play_music_track(app, static_cast<std::size_t>(it - list.begin()));
}

void add_to_music_list(App& app, const std::string& path) {
  std::vector<std::string>& list = app.library.playlist;
  // Appending leaves the positions of existing entries alone, so the index of a playing track
  // stays right.
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

void choose_media_files(App& app) {
  open_file_dialog(app,
                   FileDialogRequest{FileDialogKind::SeveralFiles, "Add files", kMediaFilterName,
                                     media_dialog_extensions()},
                   [](App& app, FileDialogAnswer answer) {
                     // An answer with no paths adds nothing to the library.
                     if (!answer.paths.empty()) add_media_files(app, answer.paths);
                   });
}

// ---- File checks ----

namespace {

// What a card can tell about its file without the UI thread waiting on a disk.
MediaFileState check_media_file(const MediaFile& file) {
  // The tests run from cheap to costly, and each relies on the one before: the file exists, is no
  // folder, has bytes, and, for a picture, decodes. The error_code overloads report a failing disk
  // or path as a state instead of throwing.
  std::error_code ec;
  const std::filesystem::path path = path_from_utf8(file.path);
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return MediaFileState::Missing;
  // Tested before the size, because file_size gives no dependable answer for a folder.
  if (std::filesystem::is_directory(st)) return MediaFileState::Folder;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // The file can vanish between the two queries, so an error here also counts as missing.
  if (ec) return MediaFileState::Missing;
  if (size == 0) return MediaFileState::Empty;
  // A picture that can't be decoded (damaged, or larger than any picture we
  // draw) would show nothing on air; say so on its card.
  if (file.kind == MediaKind::Image && !load_picture_file(path)) return MediaFileState::Unreadable;
  // Videos and sounds get this far on existence and size alone; their content is not opened, so
  // Ready says nothing about whether they will play.
  return MediaFileState::Ready;
}

}  // namespace

// Runs on each draw of the page and usually returns early. Files without a state are gathered into
// one background job, and its results land in media_states, where the cards look them up by path.
// One job runs at a time; files added meanwhile are picked up by a later frame.
void check_media_files(App& app) {
  LibraryState& state = app.ui.library;
  if (state.media_check.pending()) return;
  std::vector<MediaFile> unchecked;
  for (const MediaFile& m : app.library.media) {
    // Any stored state counts as checked, Checking included, so a file that changes on disk later
    // keeps its first result while its entry exists.
    if (!state.media_states.contains(m.path)) unchecked.push_back(m);
  }
  if (unchecked.empty()) return;
  // Marked before the job starts, so the cards have a state to show and the files aren't gathered
  // again.
  for (const MediaFile& m : unchecked) state.media_states[m.path] = MediaFileState::Checking;
  using Found = std::vector<std::pair<std::string, MediaFileState>>;
  // The returned handle is what the pending test at the top looks at, so it must be kept in the
  // state.
  state.media_check = app.jobs.run<Found>(
      "media-check",
      [unchecked] {
        Found found;
        // The job works on its own copy of the entries and returns plain values. It must not touch
        // the App, whose lists the UI can change at the same time.
        for (const MediaFile& m : unchecked) found.emplace_back(m.path, check_media_file(m));
        return found;
      },
      [unchecked](App& app, JobResult<Found> result) {
        std::map<std::string, MediaFileState>& states = app.ui.library.media_states;
        // Without a value the marks must go: left as Checking, these files would count as checked
        // and never be tried again.
        if (!result.value) {
          // Checked again when the page is next drawn.
          for (const MediaFile& m : unchecked) states.erase(m.path);
          return;
        }
        for (auto& [path, s] : *result.value) states[path] = s;
      },
      60.0);
}

// ---- Swatches ----

namespace {

// Alpha is fixed at 255, so swatches are drawn fully opaque.
ImU32 colour_u32(Color c) { return IM_COL32(c.r, c.g, c.b, 255); }

std::optional<Background> background_swatches() {
  WrappingRow row;
  std::optional<Background> chosen;
  for (std::size_t i = 0; i < GRADIENT_SWATCHES.size(); ++i) {
    const auto& [a, b] = GRADIENT_SWATCHES[i];
    row.next(46.0f);
    // All gradient buttons share one label, so the pushed index gives each its own ID.
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("gradient", ImVec2(46.0f, 28.0f));
    ImGui::PopID();
    probe_item("gradient " + std::to_string(i + 1));
    const ImVec2 p0 = ImGui::GetItemRectMin(), p1 = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // ImGui takes the corners clockwise from the upper left, so a, b, b, a runs from the first
    // colour on the left to the second on the right.
    dl->AddRectFilledMultiColor(p0, p1, colour_u32(a), colour_u32(b), colour_u32(b), colour_u32(a));
    if (ImGui::IsItemHovered()) {
      // Drawn one pixel outside the swatch, so the highlight frames the colours instead of
      // covering much of them.
      dl->AddRect(ImVec2(p0.x - 1, p0.y - 1), ImVec2(p1.x + 1, p1.y + 1), to_imu32(palette::amber), 2.0f, 0, 2.0f);
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    hover_text("Use this background");
    if (clicked) chosen = Background::gradient(a, b);
  }
  for (std::size_t i = 0; i < SOLID_SWATCHES.size(); ++i) {
    const Color c = SOLID_SWATCHES[i];
    row.next(28.0f);
    // Solid swatches number their IDs from 100, apart from the gradients that start at 0.
    ImGui::PushID(static_cast<int>(100 + i));
    const bool clicked = ImGui::InvisibleButton("solid", ImVec2(28.0f, 28.0f));
    ImGui::PopID();
    probe_item("solid " + std::to_string(i + 1));
    const ImVec2 p0 = ImGui::GetItemRectMin(), p1 = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, colour_u32(c), 2.0f);
    dl->AddRect(p0, p1, to_imu32(palette::border), 2.0f, 0, 1.0f);
    if (clicked) chosen = Background::color(c);
  }
  return chosen;
}

// ---- Cards ----

using CardButton = MediaCardButton;

struct ButtonSpec {
  const char* label;
  const char* hover;  // null: none
  CardButton button;
};

// The order here is the order on the card. Show on a picture and Play on a video are the same
// button value; show_media_file tells them apart by the file's kind.
std::vector<ButtonSpec> card_buttons(MediaKind kind) {
  switch (kind) {
    case MediaKind::Image:
      return {{"Show", nullptr, CardButton::Show},
              {"Background", nullptr, CardButton::Background},
              {"Add to break", nullptr, CardButton::AddToBreak},
              {"Logo", "Use as the corner logo on the stream", CardButton::Logo},
              {"✕", nullptr, CardButton::Remove}};
    case MediaKind::Video:
      return {{"Play", "Play full screen with sound", CardButton::Show},
              {"Loop background", "Silent looping motion background", CardButton::Background},
              {"Add to break", nullptr, CardButton::AddToBreak},
              {"✕", nullptr, CardButton::Remove}};
    case MediaKind::Audio:
      return {{"Play now", nullptr, CardButton::PlayNow},
              {"Add to music list", nullptr, CardButton::AddToMusic},
              {"✕", nullptr, CardButton::Remove}};
  }
  return {};
}

// Draws one card and returns the button pressed in this frame, if any. The state adds a red line
// under the name but takes no button away, so a missing file can still be removed.
std::optional<CardButton> media_card(const MediaFile& file, std::size_t index, MediaFileState state, float width) {
  std::optional<CardButton> pressed;
  const ImVec2 margin(8.0f, 6.0f);
  // The margin comes off both sides: a card 300 wide has 284 for its content. The floor of 40
  // keeps the width usable in a narrow column.
  const float inner = std::max(40.0f, width - 2 * margin.x);
  Card card(CardStyle{palette::card, palette::border, 1.0f, 10.0f, margin});
  ImGui::PushFont(font_for(Family::Body, 13.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::text));
  const std::string name = file_name_string(file.path);
  ellipsised_text(name, inner);
  probe_item(name);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  const std::string problem = media_state_text(state);
  if (!problem.empty()) {
    ImGui::PushFont(font_for(Family::Body, 12.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::red));
    // ImGui wants the wrap position as a window-local x, not as a width, hence the cursor position
    // plus the inner width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
    ImGui::TextUnformatted(problem.c_str());
    probe_item(problem);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  ImGui::BeginGroup();
  WrappingRow row;
  // The index is the file's place in the whole media list, so equal labels on different cards
  // don't clash, across groups too.
  ImGui::PushID(static_cast<int>(index));
  for (const ButtonSpec& b : card_buttons(file.kind)) {
    // The row is told the width before the button is drawn, as it has to decide first whether the
    // button still fits on the line.
    row.next(plain_button_width(b.label));
    if (action_button(b.label)) pressed = b.button;
    if (b.hover) hover_text(b.hover);
  }
  ImGui::PopID();
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(inner, 0.0f));
  return pressed;
}

}  // namespace

// ---- Page ----

MediaAction media_page(const std::vector<MediaFile>& media, LibraryState& state) {
  MediaAction action;
  heading_text("Media");
  if (bold_button("Add files…", palette::amber, palette::ink, ImVec2(110.0f, 30.0f))) action.add_files = true;
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  hint_text("or drag files onto the window");

  ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
  caption_label("Backgrounds");
  action.background = background_swatches();

  ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
  caption_label("Cameras & screen capture");
  hint_text("Cameras, HDMI capture cards and computer screens have their own panel under the monitors, with a live "
            "preview.");
  // The Cameras & screens view belongs to the centre strip; the column stays here.
  if (bold_button("🎥 Open Cameras & screens", palette::slate, palette::amber,
                  ImVec2(ImGui::GetContentRegionAvail().x, 32.0f))) {
    action.open_sources = true;
  }

  const float width = ImGui::GetContentRegionAvail().x;
  // Heights are stored by list position. A new width can wrap names and buttons differently, and
  // an added or removed file shifts the positions, so either change resets them all to 0, which
  // means not measured yet.
  if (state.media_width != width || state.media_heights.size() != media.size()) {
    state.media_width = width;
    state.media_heights.assign(media.size(), 0.0f);
  }
  struct Group {
    const char* caption;
    MediaKind kind;
  };
  constexpr Group kGroups[] = {
      {"Pictures", MediaKind::Image}, {"Videos", MediaKind::Video}, {"Music & sounds", MediaKind::Audio}};
  for (const Group& g : kGroups) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
    caption_label(g.caption);
    bool any = false;
    // Each group walks the whole list and skips other kinds, so i remains the index in the media
    // list. The heights, the IDs and the reported press all depend on that.
    for (std::size_t i = 0; i < media.size(); ++i) {
      if (media[i].kind != g.kind) continue;
      // Set before the visibility test; otherwise a group whose cards are all scrolled away would
      // claim to be empty.
      any = true;
      float& known = state.media_heights[i];
      // Until a card has been measured it counts as 70 high. A skipped card leaves a blank of the
      // same height, which keeps the scroll range steady.
      if (skip_card_out_of_sight(known, 70.0f, width)) continue;
      const MediaFile& file = media[i];
      const auto found = state.media_states.find(file.path);
      // A file without a stored state is treated as still being checked, so its card shows no
      // problem.
      const MediaFileState file_state = found == state.media_states.end() ? MediaFileState::Checking : found->second;
      const std::optional<CardButton> pressed = media_card(file, i, file_state, width);
      // Must come straight after the card, since ImGui keeps the size of the latest item only.
      known = ImGui::GetItemRectSize().y;
      // The entry is copied into the press, so it stays valid whatever happens to the list before
      // it is carried out.
      if (pressed) action.card = MediaAction::CardPress{i, file, *pressed};
    }
    if (!any) {
      hint_text("Nothing yet");
      probe_item("Nothing yet");
    }
  }
  return action;
}

// ---- Carrying out ----

void apply_media_page(App& app, const MediaAction& action) {
  if (action.add_files) choose_media_files(app);
  if (action.background) show_background(*app.engine, app.place, *action.background, app.transition);
  if (action.open_sources) app.sources_view_open = true;
  if (!action.card) return;
  // Refers to the copy inside the action, so erasing from the media list below doesn't leave it
  // dangling.
  const MediaFile& file = action.card->file;
  switch (action.card->button) {
    case CardButton::Show: show_media_file(app, file); break;
    case CardButton::Background: use_as_background(app, file); break;
    case CardButton::AddToBreak:
      // Sounds have no such button, so the other branch is a picture.
      if (file.kind == MediaKind::Video) {
        add_video_ad(*app.engine, file.path);
      } else {
        add_image_ad(*app.engine, file.path);
      }
      break;
    case CardButton::Logo: set_logo_image(*app.engine, file.path); break;
    case CardButton::PlayNow: play_now(app, file.path); break;
    case CardButton::AddToMusic: add_to_music_list(app, file.path); break;
    case CardButton::Remove: {
      // Only the list entry goes: the file stays wherever else it is used.
      std::vector<MediaFile>& media = app.library.media;
      const std::size_t i = action.card->index;
      // The bounds test guards against a list that got shorter after drawing. The next draw sees
      // the new size and resets the stored heights.
      if (i < media.size()) media.erase(media.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

void media_page(App& app) {
  // Checking comes first, so new files already have their mark when the cards are drawn. Presses
  // are carried out last, because the page reads the media list by reference while it draws.
  check_media_files(app);
  apply_media_page(app, media_page(app.library.media, app.ui.library));
}

}  // namespace vesperine
