// Sections: ---- Picture and encoder ---- | ---- Recording ---- | ---- FFmpeg ---- | ---- Carrying out ----

#include "ui_setup/quality_page.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/actions.h"
#include "app/app.h"
#include "app/widgets/widgets.h"
#include "engine/operations.h"
#include "model/text_util.h"
#include "platform/text_path.h"
#include "ui_setup/setup_texts.h"

namespace vesperine {

namespace {

void sized_text(const std::string& text, Family family, float size_pt, Rgb colour, bool wrap = true) {
  ImGui::PushFont(font_for(family, size_pt));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
  if (wrap) {
    ImGui::TextWrapped("%s", text.c_str());
  } else {
    ImGui::TextUnformatted(text.c_str());
  }
  probe_item(text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// ---- Picture and encoder ----

void picture_radios(Quality& chosen) {
  caption_label("Picture");
  if (ImGui::RadioButton("720p (good for most church internet)", chosen == Quality::Hd720)) chosen = Quality::Hd720;
  probe_item("720p (good for most church internet)");
  if (ImGui::RadioButton("1080p (needs fast upload)", chosen == Quality::Hd1080)) chosen = Quality::Hd1080;
  probe_item("1080p (needs fast upload)");
}

void bitrate_row(Settings& settings) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Bitrate");
  ImGui::SameLine();
  int kbps = static_cast<int>(settings.bitrate_kbps);
  ImGui::SetNextItemWidth(260.0f);
  if (ImGui::SliderInt("##bitrate", &kbps, 1500, 9000, "%d kbps")) {
    // Whole steps of 250 kbps.
    kbps = static_cast<int>(std::lround(kbps / 250.0)) * 250;
    settings.bitrate_kbps = static_cast<std::uint32_t>(std::clamp(kbps, 1500, 9000));
  }
  probe_item("Bitrate");
}

void encoder_box(Settings& settings, const std::optional<FfmpegInfo>& ffmpeg) {
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  caption_label("Encoder");
  ImGui::SetNextItemWidth(320.0f);
  const std::string closed = encoder_label(settings.encoder);
  if (ImGui::BeginCombo("##encoder", closed.c_str())) {
    const std::vector<std::string> names = ffmpeg ? ffmpeg->encoders : std::vector<std::string>{};
    int n = 0;
    for (const EncoderChoice& choice : encoder_choices(names, settings.encoder)) {
      ImGui::PushID(n++);
      if (selectable(choice.label.c_str(), choice.selected)) settings.encoder = choice.name;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  probe_item("encoder");
}

// ---- Recording ----

void recording_rows(Settings& settings, QualityAction& action) {
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  caption_label("Recording");
  sized_text(settings.record_dir, Family::Body, 12.5f, palette::muted);
  if (action_button("Change folder…")) action.change_folder = true;
  checkbox("Record automatically whenever we go live", &settings.record_with_live);
}

// ---- FFmpeg ----

void ffmpeg_block(const QualityView& view, const std::vector<Destination>& destinations, QualityAction& action) {
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  caption_label("FFmpeg (the video engine)");
  if (!view.ffmpeg) {
    sized_text("FFmpeg is not installed yet. Vesperine uses it to stream, record, play videos and music, and read cameras.",
               Family::Body, 13.0f, palette::amber);
    sized_text(ffmpeg_install_hint(), Family::Body, 12.5f, palette::text);
  } else {
    sized_text("✔ Found: " + utf8_of(view.ffmpeg->path), Family::Body, 12.5f, palette::green);
    sized_text(view.ffmpeg->version, Family::Body, 12.0f, palette::muted);
  }
  // ffmpeg_finder: the two buttons.
  if (action_button("Choose FFmpeg file…")) action.choose_ffmpeg = true;
  ImGui::SameLine();
  if (action_button("Look again")) action.look_again = true;
  if (view.probing) {
    ImGui::SameLine();
    sized_text("Looking for FFmpeg…", Family::Body, 12.0f, palette::muted, false);
  }
  // Those of a stream that has ended stay: a failure's toast sends the
  // operator here after the session is gone.
  const std::optional<StreamStatus>& messages = view.live_status ? view.live_status : view.last_live_status;
  if (messages) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    caption_label("Live encoder messages");
    if (!view.live_status) sized_text(kLastLiveMessagesText, Family::Body, 12.0f, palette::muted);
    for (const std::string& line : newest_encoder_messages(*messages, destinations)) {
      sized_text(line, Family::Body, 11.5f, palette::muted);
    }
  }
}

}  // namespace

QualityAction quality_page(Settings& settings, const QualityView& view) {
  QualityAction action;
  Quality chosen = settings.quality;
  picture_radios(chosen);
  if (chosen != settings.quality) action.quality = chosen;
  bitrate_row(settings);
  hint_text("720p: 3000 to 4500 kbps. 1080p: 4500 to 6000 kbps. Use less if viewers see buffering.");
  encoder_box(settings, view.ffmpeg);
  recording_rows(settings, action);
  ffmpeg_block(view, settings.destinations, action);
  return action;
}

// ---- Carrying out ----

bool change_quality(App& app, Quality quality) {
  if (quality == app.settings.quality) return true;
  if (app.live_session || app.recording_session) {
    push_toast(app, kSizeRefusedText, true);
    return false;
  }
  app.settings.quality = quality;
  app.settings.bitrate_kbps = quality_bitrate_kbps(quality);
  const CanvasSize size = quality_size(quality);
  set_canvas_size(*app.engine, size.width, size.height);
  return true;
}

void tick_ffmpeg_search(App& app) {
  SetupState& state = app.ui.setup;
  if (app.ffmpeg_pending.pending()) return;
  if (state.look_again_probing) {
    state.look_again_probing = false;
    push_toast(app, app.ffmpeg ? "FFmpeg found" : "Still can't find FFmpeg", !app.ffmpeg);
  }
  if (state.ffmpeg_probe_wanted) {
    state.ffmpeg_probe_wanted = false;
    // The probes run off the UI thread, each with its input closed and killed at its time-out.
    refresh_ffmpeg(app);
    state.look_again_probing = std::exchange(state.look_again_wanted, false);
  }
}

void apply_quality(App& app, const QualityAction& action) {
  if (action.quality) change_quality(app, *action.quality);
  if (action.change_folder) {
    open_file_dialog(app, FileDialogRequest{FileDialogKind::Folder, "Choose the recording folder", "", {}},
                     [](App& app, FileDialogAnswer answer) {
                       if (answer.paths.empty()) return;  // cancelled
                       app.settings.record_dir = to_valid_utf8(answer.paths.front());
                     });
  }
  if (action.choose_ffmpeg) {
    open_file_dialog(app, FileDialogRequest{FileDialogKind::OneFile, "Choose the FFmpeg program", "", {}},
                     [](App& app, FileDialogAnswer answer) {
                       if (answer.paths.empty()) return;
                       app.settings.ffmpeg_path = to_valid_utf8(answer.paths.front());
                       app.ui.setup.ffmpeg_probe_wanted = true;
                       tick_ffmpeg_search(app);
                     });
  }
  if (action.look_again) {
    app.ui.setup.ffmpeg_probe_wanted = true;
    app.ui.setup.look_again_wanted = true;
  }
  tick_ffmpeg_search(app);
}

void quality_page(App& app) {
  const QualityView view{app.ffmpeg, app.frame.live_status, app.last_live_status,
                         app.ffmpeg_pending.pending() || app.ui.setup.ffmpeg_probe_wanted};
  apply_quality(app, quality_page(app.settings, view));
}

}  // namespace vesperine
