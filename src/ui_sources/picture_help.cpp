// The help box shown when a source gives no picture.

#include "ui_sources/picture_help.h"

#include <vector>

#include "app/app.h"
#include "app/widgets/layout.h"
#include "app/widgets/probe.h"
#include "app/widgets/widgets.h"
#include "model/text_util.h"
#include "platform/camera_access.h"

namespace vesperine {

std::string picture_help_title(bool is_screen) {
  return is_screen ? "The screen picture isn't coming through" : "The camera picture isn't coming through";
}

std::string picture_help_details(std::string_view error) {
  // Count whole characters so a cut never splits one; a broken byte counts as one.
  std::size_t at = 0;
  for (std::size_t n = 0; n < kDetailsChars && at < error.size(); ++n) {
    char32_t cp = 0;
    const std::size_t len = decode_code_point(error.substr(at), cp);
    at += len == 0 ? 1 : len;
  }
  return "Details: " + to_valid_utf8(error.substr(0, at));
}

void picture_help(App& app, const std::optional<std::string>& error, const std::string& source_key, bool is_screen) {
  Card card(CardStyle{palette::help_box, palette::help_box, 0.0f, 10.0f, ImVec2(8.0f, 8.0f)});
  ImGui::PushFont(font_for(Family::Semi, 12.5f));
  ImGui::TextColored(to_imvec4(palette::amber), "%s", picture_help_title(is_screen).c_str());
  probe_item(picture_help_title(is_screen));
  ImGui::PopFont();
  ImGui::PushFont(font_for(Family::Body, 12.5f));
  ImGui::TextWrapped("%s", kPictureHelpAdvice);
  ImGui::PopFont();
  if (error) {
    ImGui::PushFont(font_for(Family::Body, 11.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(palette::muted));
    ImGui::TextWrapped("%s", picture_help_details(*error).c_str());
    probe_item(picture_help_details(*error));
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  // The engine starts the player again on its next tick while the key is wanted.
  if (action_button("Try again")) app.players().stop_media(source_key);
  ImGui::SameLine();
  if (action_button("Open privacy settings")) open_camera_privacy(is_screen);
}

void open_camera_privacy(bool is_screen) { open_privacy_settings(is_screen); }

}  // namespace vesperine
