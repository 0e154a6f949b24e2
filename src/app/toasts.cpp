/*
 * Keeps short messages on screen for a limited time. Each message gets its expiry time when it is
 * pushed, a separate call drops those whose time has passed, and drawing only reads the list, so
 * an expired message stays visible until that call runs.
 */
#include "app/toasts.h"

#include <imgui.h>

#include <algorithm>

#include "app/theme.h"
#include "platform/clock.h"

namespace vesperine {

void push_toast(std::vector<Toast>& toasts, std::string text, bool error) {
  toasts.push_back({std::move(text), clock_seconds() + (error ? kErrorToastSeconds : kToastSeconds), error});
}

// now_s must come from the same clock as clock_seconds(), since expiry times are absolute; a toast
// expiring exactly at now_s goes too.
void expire_toasts(std::vector<Toast>& toasts, double now_s) {
  std::erase_if(toasts, [&](const Toast& t) { return t.expires <= now_s; });
}

void draw_toasts(const std::vector<Toast>& toasts) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The pivot (1, 1) pins the window's bottom right corner, so the auto-sized stack grows upwards
  // with the newest toast lowest.
  ImGui::SetNextWindowPos(ImVec2(display.x - 16.0f, display.y - 40.0f), ImGuiCond_Always, ImVec2(1.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const ImGuiWindowFlags area = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("toasts", nullptr, area)) {
    ImGui::PushFont(font_for(Family::Body, 13.0f));
    constexpr float kMaxTextWidth = 420.0f;
    const ImVec2 kMargin(12.0f, 8.0f);
    for (std::size_t i = 0; i < toasts.size(); ++i) {
      const Toast& t = toasts[i];
      // Measured unwrapped first: 100 wide gives a 124 wide card, 600 wraps at 420.
      const float wrap = std::min(kMaxTextWidth, ImGui::CalcTextSize(t.text.c_str()).x);
      const ImVec2 text_size = ImGui::CalcTextSize(t.text.c_str(), nullptr, false, std::max(wrap, 1.0f));
      const ImVec2 card(text_size.x + 2 * kMargin.x, text_size.y + 2 * kMargin.y);
      const ImVec2 p = ImGui::GetCursorScreenPos();
      ImDrawList* dl = ImGui::GetWindowDrawList();
      dl->AddRectFilled(p, ImVec2(p.x + card.x, p.y + card.y),
                        t.error ? IM_COL32(70, 28, 32, 255) : IM_COL32(46, 51, 66, 255), 8.0f);
      dl->AddRect(p, ImVec2(p.x + card.x, p.y + card.y),
                  t.error ? IM_COL32(229, 72, 77, 255) : IM_COL32(120, 96, 48, 255), 8.0f, 0, 1.0f);
      ImGui::SetCursorScreenPos(ImVec2(p.x + kMargin.x, p.y + kMargin.y));
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(wrap, 1.0f));
      ImGui::TextColored(to_imvec4(palette::text), "%s", t.text.c_str());
      ImGui::PopTextWrapPos();
      ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + card.y));
      // Draw-list rectangles do not enlarge the window; this item reserves the card's full width
      // and the 6 point gap.
      ImGui::Dummy(ImVec2(card.x, 6.0f));
    }
    ImGui::PopFont();
  }
  // End is due even when Begin returned false.
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace vesperine
