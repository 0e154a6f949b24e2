// The status bar.
//
// Sections: ---- Texts ---- | ---- Row ----

#include "shell/status_bar.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/actions.h"
#include "app/app.h"
#include "app/theme.h"
#include "app/widgets/layout.h"
#include "app/widgets/widgets.h"
#include "model/text_util.h"

namespace vesperine {

namespace {
constexpr float kTextSize = 12.0f;
constexpr std::size_t kMediaErrorChars = 90;
}  // namespace

// ---- Texts ----

std::string ffmpeg_ready_text(std::string_view version_line) {
  const std::vector<std::string_view> words = split_unicode_white_space(version_line);
  const std::string version = words.size() >= 3 ? std::string(words[2]) : std::string();
  return "FFmpeg ready (" + version + ")";
}

std::string picture_stats_text(std::uint32_t width, std::uint32_t height, float fps, float draw_ms) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%u×%u · %.0f fps · draw %.1f ms", width, height, static_cast<double>(fps),
                static_cast<double>(draw_ms));
  return buf;
}

float steady_draw_ms(std::optional<float> shown, float measured) {
  if (!shown || !std::isfinite(*shown)) return measured;
  const float visible = std::max(0.2f, 0.1f * std::fabs(*shown));
  return std::fabs(measured - *shown) >= visible ? measured : *shown;
}

SessionLine live_session_line(const std::string& label, const StreamStatus& status,
                              const std::vector<std::string>& names, std::uint64_t losses, double left_out_s,
                              bool name_lost) {
  char buf[64];
  std::string text = label;
  if (status.bitrate_kbps > 0.0f) {
    std::snprintf(buf, sizeof buf, " · %.0f kbps", static_cast<double>(status.bitrate_kbps));
    text += buf;
  }
  // FFmpeg reports no speed before its first pictures: "0.00x" would read as stuck.
  if (status.speed > 0.0f) {
    std::snprintf(buf, sizeof buf, " · %.2fx", static_cast<double>(status.speed));
    text += buf;
  }
  if (losses > 0) text += " · " + std::to_string(losses) + " dropped";
  // Said once it is a second: shorter cuts are the start's, or a moment's.
  if (left_out_s >= 1.0) text += " · " + std::to_string(static_cast<long long>(left_out_s)) + " s left out to stay live";
  if (!name_lost) return {text, false};
  std::string lost;
  for (std::uint64_t i : status.lost) {
    // An output number FFmpeg reported beyond our list names nobody.
    if (i >= names.size()) continue;
    if (!lost.empty()) lost += ", ";
    lost += names[i];
    if (std::find(status.unverified.begin(), status.unverified.end(), i) != status.unverified.end()) {
      lost += " (certificate not verified)";
    }
  }
  if (!lost.empty()) text += " · lost: " + lost;
  return {text, !lost.empty()};
}

std::string saving_recording_text(const RecordingSaving& saving) {
  // Said once FFmpeg has been still for a while, before the minute that ends it.
  constexpr double kQuietShownS = 10.0;
  std::string text = kSavingRecordingText;
  if (saving.done_s) {
    // FFmpeg's output time runs a little past the pictures where the sound is longer.
    text.append(" ").append(duration_text(saving.total_s ? std::min(*saving.done_s, *saving.total_s) : *saving.done_s));
    if (saving.total_s) text.append(" of ").append(duration_text(*saving.total_s));
  }
  if (saving.quiet_s && *saving.quiet_s >= kQuietShownS) {
    text += " · FFmpeg has done nothing for " + std::to_string(static_cast<long long>(*saving.quiet_s)) + " s";
  }
  return text;
}

std::string media_error_text(std::string_view error) {
  // Count code points by their lead bytes so a cut never splits a character.
  std::size_t end = 0, chars = 0;
  while (end < error.size() && chars < kMediaErrorChars) {
    const unsigned char c = static_cast<unsigned char>(error[end]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    std::size_t i = 1;
    while (i < len && end + i < error.size() && (static_cast<unsigned char>(error[end + i]) & 0xC0) == 0x80) ++i;
    end += i;
    ++chars;
  }
  return "Media: " + to_valid_utf8(error.substr(0, end));
}

void key_hints() {
  ImGui::PushFont(font_for(Family::Body, kTextSize));
  ImGui::TextColored(to_imvec4(palette::muted), "%s", kKeyHintsText);
  ImGui::PopFont();
}

// ---- Row ----

namespace {

// The live line keeps at least this much of the row, its label's start.
constexpr float kLiveLineMinWidth = 140.0f;
constexpr float kDotWidth = 10.0f;  // status_dot's square

// A separator in a row: a short vertical line.
void row_separator() {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  ImGui::Dummy(ImVec2(1.0f, h));
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y), ImVec2(p.x, p.y + h), to_imu32(palette::border));
  ImGui::SameLine();
}

void dot(Rgb colour) {
  // Vertically centred on the text line.
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + (h - kDotWidth) * 0.5f));
  status_dot(colour);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, p.y));
}

void text(Rgb colour, const std::string& s) {
  ImGui::TextColored(to_imvec4(colour), "%s", s.c_str());
  ImGui::SameLine();
}

// Text cut with "…" at a character boundary to fit the room; the whole of it
// shows on hover when it was cut.
void fitted_text(Rgb colour, const std::string& s, float room) {
  const std::string shown =
      ellipsize(s, room, [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; });
  ImGui::TextColored(to_imvec4(colour), "%s", shown.c_str());
  probe_item(shown);
  if (shown.size() != s.size() && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(s.c_str());
    probe_item(s);
    ImGui::EndTooltip();
  }
  ImGui::SameLine();
}

// What follows the live line: warnings and a recording's progress, which the
// operator acts on, so the row measures them before the live line takes room.
struct Piece {
  std::optional<Rgb> dot;
  Rgb colour;
  std::string text;
};

// From the end of the item before it to the end of its text: separator, dot
// and text with the gaps between them.
float piece_width(const Piece& piece) {
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  float w = gap + 1.0f + gap;
  if (piece.dot) w += kDotWidth + gap;
  return w + ImGui::CalcTextSize(piece.text.c_str()).x;
}

void draw_piece(const Piece& piece, float right_x) {
  row_separator();
  if (piece.dot) dot(*piece.dot);
  fitted_text(piece.colour, piece.text, right_x - ImGui::GetCursorScreenPos().x);
}

}  // namespace

StatusBarAction draw_status_bar(const Frame& frame, const std::optional<FfmpegInfo>& ffmpeg,
                                const std::string& live_label, const std::vector<std::string>& live_names,
                                float draw_ms, bool ffmpeg_searching) {
  StatusBarAction action = StatusBarAction::None;
  const CanvasSize canvas = frame.live.canvas;
  const RenderStats& stats = frame.stats;
  const std::optional<StreamStatus>& live = frame.live_status;

  ImGui::PushFont(font_for(Family::Body, kTextSize));
  const float row_h = ImGui::GetContentRegionAvail().y;
  const float right_x = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (row_h - ImGui::GetTextLineHeight()) * 0.5f));

  // 1. FFmpeg
  if (ffmpeg) {
    dot(palette::green);
    text(palette::muted, ffmpeg_ready_text(ffmpeg->version));
  } else if (ffmpeg_searching) {
    dot(palette::amber);
    ImGui::TextColored(to_imvec4(palette::muted), "%s", kFfmpegSearchingText);
    probe_item(kFfmpegSearchingText);
    ImGui::SameLine();
  } else {
    dot(palette::amber);
    ImGui::TextUnformatted(kFfmpegMissingText);
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    probe_item(kFfmpegMissingText);
    if (ImGui::IsItemClicked()) action = StatusBarAction::OpenFfmpegSetup;
    ImGui::SameLine();
  }

  // 2-3. Picture size and render speed
  row_separator();
  text(palette::muted, picture_stats_text(canvas.width, canvas.height, stats.fps, draw_ms));

  // The pieces after the live line, gathered first to be measured.
  std::vector<Piece> pieces;
  // An encoder that cannot keep up: said in words, not only as a figure.
  if (frame.encoder_behind) pieces.push_back({palette::amber, palette::amber, frame.encoder_warning});
  // The recording's own losses: they are in the file for good.
  if (frame.recording_status && frame.recording_dropped > 0) {
    pieces.push_back({palette::amber, palette::muted, recording_dropped_text(frame.recording_dropped)});
  }
  // A stopped recording whose file is not finished yet, and how far it is.
  if (frame.saving_recording) {
    pieces.push_back({palette::amber, palette::muted, saving_recording_text(*frame.saving_recording)});
  }
  // 5. One media error (whichever the map yields first)
  if (!frame.media_errors.empty()) {
    pieces.push_back({std::nullopt, palette::amber, media_error_text(frame.media_errors.begin()->second)});
  }

  // 4. The live session, whatever its phase, while the App holds it: in the
  // room the pieces after it leave, cut short with "…" where that is too little.
  if (live) {
    row_separator();
    dot(live->phase == StreamPhase::Live ? palette::red : palette::amber);
    const SessionLine line =
        live_session_line(live_label, *live, live_names, frame.live_dropped, frame.live_left_out_s,
                          !frame.live_still_starting);
    float pieces_w = 0.0f;
    for (const Piece& piece : pieces) pieces_w += piece_width(piece);
    const float room = std::max(kLiveLineMinWidth, right_x - ImGui::GetCursorScreenPos().x - pieces_w);
    fitted_text(line.amber ? palette::amber : palette::muted, line.text, room);
  }
  for (const Piece& piece : pieces) draw_piece(piece, right_x);

  // 6. The key hint at the right end, only where it fits whole: the operator
  // knows the keys, so it is the first thing the row does without.
  const float hint_w = ImGui::CalcTextSize(kKeyHintsText).x;
  if (ImGui::GetCursorScreenPos().x + hint_w <= right_x) {
    align_right(hint_w);
    key_hints();
    probe_item(kKeyHintsText);
  }
  ImGui::PopFont();
  return action;
}

void apply_status_bar(App& app, StatusBarAction action) {
  if (action == StatusBarAction::OpenFfmpegSetup) open_setup(app, SetupPage::Quality);
}

void status_bar(App& app) {
  static const std::vector<std::string> kNoNames;
  const EncoderSession* live = app.live_session.get();
  std::optional<float>& shown = app.ui.status_bar.draw_ms;
  shown = steady_draw_ms(shown, app.frame.stats.draw_ms);
  apply_status_bar(app, draw_status_bar(app.frame, app.ffmpeg, live != nullptr ? live->label : std::string(),
                                        live != nullptr ? live->names : kNoNames, *shown,
                                        app.ffmpeg_pending.pending()));
}

}  // namespace vesperine
