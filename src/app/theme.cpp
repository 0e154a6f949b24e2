#include "app/theme.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "embedded/font_symbols.h"
#include "platform/thread_name.h"

namespace vesperine {
namespace {

// Symbols the labels use that the embedded faces lack: • … · × arrows, shapes, ♪ ✔ ✖ ✕ ↻.
const ImWchar kSymbolRanges[] = {0x00B7, 0x00B7, 0x00D7, 0x00D7, 0x2010, 0x2027, 0x2190, 0x21FF,
                                 0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0};

// Adds a face read where its bytes lie in the program image. Dear ImGui copies
// the bytes of a face it is told it does not own, once per face: with 19 faces
// and the symbols merged into each, that was about 20 MB copied before the
// window opened. Told it owns them, it copies nothing; the entry is then marked
// as not owned, so clearing the atlas never frees the program's own bytes.
ImFont* add_in_place(std::span<const unsigned char> bytes, float px, ImFontConfig cfg, const ImWchar* ranges) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  cfg.FontDataOwnedByAtlas = true;
  cfg.OversampleH = 2;  // a third less atlas than 3, for a difference that is hard to see
  ImFont* font = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                                             px, &cfg, ranges);
  if (!atlas->ConfigData.empty() && atlas->ConfigData.back().FontData == bytes.data()) {
    atlas->ConfigData.back().FontDataOwnedByAtlas = false;
  }
  return font;
}

ImFont* add_face(std::span<const unsigned char> bytes, float px) {
  ImGuiIO& io = ImGui::GetIO();
  ImFont* font = nullptr;
  if (!bytes.empty()) font = add_in_place(bytes, px, ImFontConfig(), io.Fonts->GetGlyphRangesDefault());
  if (font == nullptr) {
    ImFontConfig cfg;
    cfg.SizePixels = px;
    font = io.Fonts->AddFontDefault(&cfg);
  }
  if (const auto symbols = embedded_font_symbols(); !symbols.empty()) {
    ImFontConfig merge;
    merge.MergeMode = true;
    add_in_place(symbols, px, merge, kSymbolRanges);
  }
  return font;
}

void apply_colours(ImGuiStyle& s) {
  ImGui::StyleColorsDark(&s);
  auto c = [&](ImGuiCol idx, Rgb rgb, float a = 1.0f) { s.Colors[idx] = to_imvec4(rgb, a); };
  c(ImGuiCol_WindowBg, palette::panel);
  c(ImGuiCol_ChildBg, palette::panel, 0.0f);
  c(ImGuiCol_PopupBg, palette::panel);
  c(ImGuiCol_Border, palette::border);
  c(ImGuiCol_Text, palette::text);
  c(ImGuiCol_TextDisabled, palette::muted);
  c(ImGuiCol_FrameBg, palette::chip_fill);
  c(ImGuiCol_FrameBgHovered, palette::chip_hover);
  c(ImGuiCol_FrameBgActive, palette::chip_hover);
  c(ImGuiCol_Button, palette::chip_fill);
  c(ImGuiCol_ButtonHovered, palette::chip_hover);
  c(ImGuiCol_ButtonActive, palette::chip_hover);
  c(ImGuiCol_Header, palette::chip_fill);
  c(ImGuiCol_HeaderHovered, palette::chip_hover);
  c(ImGuiCol_HeaderActive, palette::chip_hover);
  c(ImGuiCol_Tab, palette::chip_fill);
  c(ImGuiCol_TabHovered, palette::chip_hover);
  c(ImGuiCol_TabActive, palette::selection);
  c(ImGuiCol_TitleBg, palette::backdrop);
  c(ImGuiCol_TitleBgActive, palette::card);
  c(ImGuiCol_MenuBarBg, palette::card);
  c(ImGuiCol_ScrollbarBg, palette::backdrop);
  c(ImGuiCol_CheckMark, palette::amber);
  c(ImGuiCol_SliderGrab, palette::amber);
  c(ImGuiCol_SliderGrabActive, palette::amber);
  c(ImGuiCol_TextSelectedBg, palette::selection);
  c(ImGuiCol_NavHighlight, palette::amber);
  c(ImGuiCol_ModalWindowDimBg, palette::backdrop, 0.6f);
  c(ImGuiCol_Separator, palette::border);
}

}  // namespace

ThemeFonts* theme_fonts() { return static_cast<ThemeFonts*>(ImGui::GetIO().UserData); }

ImU32 to_imu32(Rgb c, std::uint8_t alpha) { return IM_COL32(c.r, c.g, c.b, alpha); }
ImVec4 to_imvec4(Rgb c, float alpha) { return ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, alpha); }

namespace {

float usable_scale(float content_scale) {
  return content_scale > 0.0f && std::isfinite(content_scale) ? content_scale : 1.0f;
}

// Fonts prepare_theme_fonts added, waiting for the one setup_style that takes them over.
const ThemeFonts* g_prepared = nullptr;
ImGuiContext* g_prepared_context = nullptr;

}  // namespace

void add_theme_fonts(ThemeFonts& fonts, const FontFiles& files, float content_scale) {
  const float scale = usable_scale(content_scale);
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  // The atlas is as tall as its glyphs: it is uploaded whole at start-up.
  io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  // The GUI context carries the baked fonts so every widget style finds them.
  io.UserData = &fonts;
  // Every (family, size) a panel draws with; the first is the default body text.
  fonts.baked = {{Family::Body, 14.0f},    {Family::Body, 11.5f},    {Family::Body, 12.0f},
                 {Family::Body, 12.5f},    {Family::Body, 13.0f},    {Family::Body, 13.5f},
                 {Family::Semi, 11.5f},    {Family::Semi, 12.5f},    {Family::Semi, 13.0f},
                 {Family::Semi, 15.0f},    {Family::Bold, 10.5f},    {Family::Bold, 11.0f},
                 {Family::Bold, 12.5f},    {Family::Bold, 14.5f},    {Family::Heading, 15.0f},
                 {Family::Heading, 16.0f}, {Family::Heading, 19.0f}, {Family::Heading, 20.0f},
                 {Family::Heading, 22.0f}};
  for (ThemeFonts::Baked& b : fonts.baked) {
    std::span<const unsigned char> bytes = files.figtree;
    if (b.family == Family::Semi) bytes = files.figtree_semi;
    if (b.family == Family::Bold) bytes = files.figtree_bold;
    if (b.family == Family::Heading) bytes = files.playfair;
    b.font = add_face(bytes, b.size_pt * scale);
  }
  io.FontDefault = fonts.baked.front().font;  // body text, 14 points
  io.FontGlobalScale = 1.0f / scale;      // baked at pixel size, drawn at point size
  fonts.scale = scale;
}

void prepare_theme_fonts(ThemeFonts& fonts, const FontFiles& files, float content_scale) {
  add_theme_fonts(fonts, files, content_scale);
  g_prepared = &fonts;
  g_prepared_context = ImGui::GetCurrentContext();
}

void setup_style(ThemeFonts& fonts, const FontFiles& files, float content_scale) {
  ImGuiIO& io = ImGui::GetIO();
  const ThemeFonts* prepared = std::exchange(g_prepared, nullptr);
  if (prepared != nullptr && g_prepared_context == ImGui::GetCurrentContext() && prepared != &fonts &&
      prepared->scale == usable_scale(content_scale)) {
    // Added to this context before the window opened: the same faces at the same scale.
    fonts.baked = prepared->baked;
    fonts.scale = prepared->scale;
    io.UserData = &fonts;
  } else {
    add_theme_fonts(fonts, files, content_scale);
  }

  ImGuiStyle style;
  apply_colours(style);
  style.ItemSpacing = ImVec2(8.0f, 7.0f);
  // Interactive widgets are 28 points high: 14-point text plus 7 above and below.
  style.FramePadding = ImVec2(10.0f, 7.0f);
  style.WindowBorderSize = 1.0f;
  style.WindowRounding = 12.0f;
  style.FrameRounding = 7.0f;
  style.PopupRounding = 7.0f;
  style.GrabRounding = 7.0f;
  style.TabRounding = 7.0f;
  style.ChildRounding = 0.0f;
  ImGui::GetStyle() = style;
}

FontAtlasBake::FontAtlasBake() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas->IsBuilt()) return;
  try {
    thread_ = std::thread([atlas] {
      name_this_thread("font-atlas");
      unsigned char* pixels = nullptr;
      int width = 0, height = 0;
      atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    });
  } catch (const std::system_error&) {
    // No thread to spare: the renderer bakes it at the first frame, as it would anyway.
  }
}

ImFont* font_for(Family family, float size_pt) {
  ImFont* best = nullptr;
  float best_d = 1e9f;
  const ThemeFonts* fonts = theme_fonts();
  if (fonts == nullptr) return ImGui::GetFont();
  for (const ThemeFonts::Baked& b : fonts->baked) {
    const float d = std::fabs(b.size_pt - size_pt) + (b.family == family ? 0.0f : 100.0f);
    if (d < best_d) {
      best_d = d;
      best = b.font;
    }
  }
  return best != nullptr ? best : ImGui::GetFont();
}

}  // namespace vesperine
