// The Breaks & ads page.
//
// Sections: ---- Texts ---- | ---- Actions ---- | ---- Rows ---- | ---- Page ---- | ---- Carrying out ----

#include "ui_library/breaks_page.h"

#include <imgui.h>

#include <algorithm>
#include <optional>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "engine/operations.h"
#include "model/file_names.h"
#include "model/slides.h"
#include "model/text_util.h"

namespace vesperine {

// ---- Texts ----

std::string ad_item_label(const AdItem& ad) {
  // Pictures and videos are labelled by kind and file name, while a text ad has no file and goes
  // by its own title. The return after the switch covers a kind value outside the three cases.
  switch (ad.kind) {
    case AdItemKind::Image: return "Picture: " + file_name_string(ad.path);
    case AdItemKind::Video: return "Video: " + file_name_string(ad.path);
    case AdItemKind::Text: return ad.title;
  }
  return ad.title;
}

// ---- Actions ----

bool add_text_ad(App& app, BreakScene& scene) {
  // Both fields are trimmed before use, so a headline of spaces counts as empty: the function
  // returns false and leaves the typed text in the card. After a successful add the two texts are
  // cleared, but the colour stays for the next ad.
  const std::string title(trim_unicode(app.new_ad_headline));
  if (title.empty()) return false;
  scene.ads.push_back(AdItem::text(title, std::string(trim_unicode(app.new_ad_details)), app.new_ad_colour));
  app.new_ad_headline.clear();
  app.new_ad_details.clear();
  return true;
}

void remove_music_entry(App& app, std::size_t index) {
  std::vector<std::string>& list = app.library.playlist;
  // An index past the end is ignored, so the erase below gets a valid iterator even if the list
  // has shrunk since the row was drawn.
  if (index >= list.size()) return;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  // The index names the entry that plays: it follows that entry, and names
  // nothing once it is gone, so the next track is not one entry off.
  if (app.music_index) {
    if (*app.music_index == index) {
      app.music_index.reset();
    } else if (*app.music_index > index) {
      // With entry 3 playing, removing entry 1 makes it entry 2. The value is greater than index
      // here, so it is at least 1 and the decrement can't wrap around.
      --*app.music_index;
    }
  }
}

void add_music_files(App& app, const std::vector<std::string>& paths) {
  // Both lists are searched again for each path, so a file named twice in one answer is added
  // once. A name that isn't valid UTF-8 costs only that file; the loop goes on with the rest.
  for (const std::string& path : paths) {
    if (!is_valid_utf8(path)) {
      push_toast(app, "Skipped a file whose name Vesperine can't read. Rename it and add it again.", true);
      continue;
    }
    std::vector<std::string>& list = app.library.playlist;
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
    std::vector<MediaFile>& media = app.library.media;
    // Compared by path alone: a file that is already in Media keeps its entry and its kind.
    if (std::none_of(media.begin(), media.end(), [&](const MediaFile& m) { return m.path == path; })) {
      media.push_back(MediaFile{path, MediaKind::Audio});
    }
  }
}

void add_break_media(App& app, const std::string& path) {
  if (!is_valid_utf8(path)) {
    push_toast(app, "Skipped a file whose name Vesperine can't read. Rename it and add it again.", true);
    return;
  }
  // An empty optional equals neither kind, so a path of unknown type adds nothing, and neither
  // does a sound.
  const std::optional<MediaKind> kind = media_kind_for_path(path);
  if (kind == MediaKind::Image) add_image_ad(*app.engine, path);
  if (kind == MediaKind::Video) add_video_ad(*app.engine, path);
}

// ---- Rows ----

namespace {

void break_timer_row(BreakScene& scene) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Countdown");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90.0f);
  // AlwaysClamp applies the range to typed values as well as to dragging, so the countdown stays
  // within 0 to 120 minutes and the ad time below within 3 to 120 seconds.
  ImGui::DragFloat("##countdown", &scene.countdown_min, 0.5f, 0.0f, 120.0f, "%.1f min", ImGuiSliderFlags_AlwaysClamp);
  probe_item("##countdown");
  ImGui::SameLine(0.0f, 14.0f);
  ImGui::TextUnformatted("Each ad");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80.0f);
  ImGui::DragFloat("##ad_seconds", &scene.ad_seconds, 1.0f, 3.0f, 120.0f, "%.0f s", ImGuiSliderFlags_AlwaysClamp);
  probe_item("##ad_seconds");
}

void break_target_row(BreakScene& scene) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Show on");
  ImGui::SameLine();
  // The two targets are independent flags: a break can go to both, to one or to neither.
  if (chip_toggle(scene.place.screen, "Church screen")) scene.place.screen = !scene.place.screen;
  ImGui::SameLine();
  if (chip_toggle(scene.place.stream, "Stream")) scene.place.stream = !scene.place.stream;
}

// A numbered row with buttons at its right end; returns which was pressed.
struct RowButtons {
  bool remove = false, up = false;
};

// The buttons are measured first, the text is cut to the room that is left, and then the buttons
// are drawn flush with the right edge. The row changes no list; the caller acts on the returned
// flags once its loop is over.
RowButtons list_row(std::size_t index, const std::string& mark, Rgb mark_colour, const std::string& text, bool can_move_up,
                    float min_button_h) {
  RowButtons out;
  // Each row uses the same button labels, so the pushed index is what gives them separate ImGui
  // IDs.
  ImGui::PushID(static_cast<int>(index));
  // Taken before anything is drawn, because the cursor moves with each item. It is a window-local
  // x, as SameLine expects further down.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  const float x_w = plain_button_width("✕");
  const float up_w = can_move_up ? plain_button_width("↑") : 0.0f;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float buttons_w = x_w + (can_move_up ? up_w + spacing : 0.0f);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(mark_colour), "%s", mark.c_str());
  ImGui::SameLine();
  ImGui::PushFont(font_for(Family::Body, 13.0f));
  // With the right edge at 300, the cursor at 24, buttons 52 wide and a spacing of 8, the text
  // gets 216. The floor of 20 keeps the width positive in a very narrow column.
  const float text_w = std::max(20.0f, right - ImGui::GetCursorPosX() - buttons_w - spacing);
  ImGui::AlignTextToFramePadding();
  ellipsised_text(text, text_w);
  ImGui::PopFont();
  ImGui::SameLine(right - buttons_w);
  if (can_move_up) {
    if (action_button("↑")) out.up = true;
    ImGui::SameLine();
  }
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImGui::GetStyle().FramePadding);
  if (min_button_h > 0.0f) {
    ImGui::PushFont(font_for(Family::Body, 13.0f));
    // A width of 0 lets ImGui fit the button to its label. The height is the larger of the
    // requested minimum and the normal frame height for the font pushed just above.
    out.remove = ImGui::Button("✕", ImVec2(0.0f, std::max(min_button_h, ImGui::GetFrameHeight())));
    probe_item("✕");
    ImGui::PopFont();
  } else if (action_button("✕")) {
    out.remove = true;
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  return out;
}

// The card takes its fields by value, but they are references, so typing and colour changes reach
// the caller's strings and colour at once. Only the two button presses travel through the action.
void new_text_ad_card(NewTextAd fields, BreaksAction& action) {
  // Measured before the card moves the cursor in by its margin.
  const float inner = std::max(60.0f, ImGui::GetContentRegionAvail().x - 20.0f);
  // The margin of 10 on the left and right is the 20 already taken off the inner width; change
  // them together.
  Card card(CardStyle{palette::card, palette::border, 1.0f, 10.0f, ImVec2(10.0f, 10.0f)});
  ImGui::PushFont(font_for(Family::Semi, 12.5f));
  ImGui::TextUnformatted("New text ad");
  ImGui::PopFont();
  text_field("##ad_headline", "Headline, e.g. Youth camp sign-ups", fields.headline, inner);
  probe_item("ad headline");
  text_field("##ad_details", "Details", fields.details, inner);
  probe_item("ad details");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Colour");
  ImGui::SameLine();
  float rgb[3] = {fields.colour.r / 255.0f, fields.colour.g / 255.0f, fields.colour.b / 255.0f};
  if (ImGui::ColorEdit3("##ad_colour", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_Uint8)) {
    // Adding 0.5 rounds to the nearest byte. A channel of 20 becomes about 0.0784 as a float, and
    // truncating the product could give 19 and darken the colour a little with each edit.
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    fields.colour = Color{byte(rgb[0]), byte(rgb[1]), byte(rgb[2])};
  }
  probe_item("##ad_colour");
  ImGui::SameLine();
  if (action_button("Add ad")) action.add_ad = true;
  ImGui::SameLine();
  if (action_button("Picture or video…")) action.choose_ad_media = true;
  ImGui::Dummy(ImVec2(inner, 0.0f));
}

}  // namespace

// ---- Page ----

BreaksAction breaks_page(const BreakScene& live, bool showing, NewTextAd new_ad,
                         const std::vector<std::string>& playlist, std::optional<std::size_t> playing) {
  BreaksAction action;
  action.scene = live;
  // Everything below edits this copy through the reference; the live scene stays as it was, to be
  // compared with at the end.
  BreakScene& scene = action.scene;
  heading_text("Breaks & ads");
  hint_text("A break covers the picture with your message, a countdown and rotating ads, and can play music.");
  ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));

  const float full = ImGui::GetContentRegionAvail().x;
  ImGui::TextUnformatted("Message");
  text_field("##break_message", "", scene.message, full);
  probe_item("break message");
  ImGui::TextUnformatted("Second line");
  text_field("##break_sub", "", scene.sub, full);
  probe_item("break second line");
  break_timer_row(scene);
  break_target_row(scene);
  checkbox("Play the music list during the break", &scene.music);
  checkbox("Mute the microphone on the stream during the break", &scene.mute_mic);
  checkbox("Pause the recording during the break", &scene.pause_recording);

  // ImGui adds its item spacing after the spacer, so that is taken off first: with a spacing of 4,
  // the spacer is 2 high and both make 6.
  ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
  caption_label("Ads & announcements in rotation");
  // Presses are noted and carried out after the loop, since erasing or swapping inside it would
  // shift the rows still to be drawn.
  std::optional<std::size_t> remove_ad, move_up;
  for (std::size_t i = 0; i < scene.ads.size(); ++i) {
    const RowButtons b =
        list_row(i, std::to_string(i + 1) + ".", palette::muted, ad_item_label(scene.ads[i]), i > 0, 0.0f);
    if (b.remove) remove_ad = i;
    if (b.up) move_up = i;
  }
  // Removal goes first and excludes a move in the same frame, because the erase could leave the
  // noted move index pointing at another ad.
  if (remove_ad && *remove_ad < scene.ads.size()) {
    scene.ads.erase(scene.ads.begin() + static_cast<std::ptrdiff_t>(*remove_ad));
  } else if (move_up && *move_up > 0 && *move_up < scene.ads.size()) {
    std::swap(scene.ads[*move_up], scene.ads[*move_up - 1]);
  }
  new_text_ad_card(new_ad, action);

  ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
  caption_label("Break music");
  for (std::size_t i = 0; i < playlist.size(); ++i) {
    // Ad rows and music rows both count from 0, so this extra ID level keeps music row 0 apart
    // from ad row 0.
    ImGui::PushID("music");
    const RowButtons b = list_row(i, playing == i ? "♪" : "·", palette::amber, file_name_string(playlist[i]), false, 26.0f);
    ImGui::PopID();
    // The playlist is const here, so the index is handed on and the entry is erased in
    // apply_breaks_page, after drawing.
    if (b.remove) action.remove_music = i;
  }
  if (action_button("Add music files…")) action.choose_music = true;
  // Compared after the fields, checkboxes and ad rows have had their say. A text ad is appended
  // later, so apply_breaks_page tracks that change itself.
  action.scene_edited = !(scene == live);

  ImGui::Dummy(ImVec2(0.0f, 10.0f - ImGui::GetStyle().ItemSpacing.y));
  const ImVec2 size(ImGui::GetContentRegionAvail().x, 38.0f);
  if (showing) {
    if (bold_button("End break", palette::amber, palette::ink, size)) action.end_break = true;
  } else if (bold_button("Start break now", palette::selected_card, palette::amber, size)) {
    action.start_break = true;
  }
  return action;
}

// ---- Carrying out ----

void apply_breaks_page(App& app, BreaksAction action) {
  // The scene is written back once, and only when it really changed.
  bool write = action.scene_edited;
  // The new ad goes into the same edited copy, so one write carries it along with any other edit
  // of this frame. A blank headline adds nothing and causes no write.
  if (action.add_ad && add_text_ad(app, action.scene)) write = true;
  // The callback captures nothing and uses the App it is given, so it doesn't depend on this
  // action or its scene. An answer without paths adds nothing.
  if (action.choose_ad_media) {
    open_file_dialog(app,
                     FileDialogRequest{FileDialogKind::OneFile, "Picture or video", "Pictures and videos",
                                       {"png", "jpg", "jpeg", "webp", "mp4", "mov", "m4v", "webm", "mkv"}},
                     [](App& app, FileDialogAnswer answer) {
                       for (const std::string& path : answer.paths) add_break_media(app, path);
                     });
  }
  if (action.remove_music) remove_music_entry(app, *action.remove_music);
  if (action.choose_music) {
    open_file_dialog(app,
                     FileDialogRequest{FileDialogKind::SeveralFiles, "Add music files", "Music",
                                       {"mp3", "wav", "m4a", "aac", "flac", "ogg"}},
                     [](App& app, FileDialogAnswer answer) { add_music_files(app, answer.paths); });
  }
  // Written before the break is started, so that edits made in the same frame are in the scene by
  // then. The scene is moved out, so nothing below may read it.
  if (write) set_break_scene(*app.engine, std::move(action.scene));
  if (action.end_break) end_break(app);
  if (action.start_break) start_break(app);
}

void breaks_page(App& app) {
  // Edited on a copy of the live scene.
  const LiveState live = engine_snapshot(*app.engine);
  const std::optional<std::size_t> playing =
      app.frame.music_playing ? app.music_index : std::optional<std::size_t>();
  // The page is drawn completely before anything is carried out, so the playlist it refers to
  // doesn't change under it. The note mark needs music that is actually playing; a remembered
  // index alone is not enough.
  apply_breaks_page(app, breaks_page(live.brk, live.brk.show.visible,
                                     NewTextAd{app.new_ad_headline, app.new_ad_details, app.new_ad_colour},
                                     app.library.playlist, playing));
}

}  // namespace vesperine
