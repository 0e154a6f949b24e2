#pragma once
// The main window's one look: fonts, spacing, the dark theme with the amber
// accent, and the small widget styles every panel uses.

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vesperine {

struct Rgb {
  std::uint8_t r, g, b;
};
ImU32 to_imu32(Rgb c, std::uint8_t alpha = 255);
ImVec4 to_imvec4(Rgb c, float alpha = 1.0f);

namespace palette {
inline constexpr Rgb text{232, 233, 238};
inline constexpr Rgb muted{150, 155, 172};
inline constexpr Rgb amber{224, 178, 82};
inline constexpr Rgb chip_dark_text{16, 18, 28};
inline constexpr Rgb chip_light_text{190, 194, 208};
inline constexpr Rgb chip_fill{45, 50, 64};
inline constexpr Rgb meter_track{10, 11, 15};
inline constexpr Rgb green{61, 214, 140};
inline constexpr Rgb red{229, 72, 77};
inline constexpr Rgb panel{24, 27, 35};
inline constexpr Rgb bar{17, 19, 25};
inline constexpr Rgb border{52, 57, 72};
inline constexpr Rgb card{33, 37, 48};
}  // namespace palette

// The four embedded faces, as font file bytes (empty when not available).
struct FontFiles {
  std::span<const unsigned char> figtree, figtree_semi, figtree_bold, playfair;
};

// Families of the theme; each is baked at the sizes the panels use.
enum class Family { Body, Semi, Bold, Heading };

// The (family, size in points) pairs the layout uses. Dear ImGui 1.86 bakes each
// pair into the atlas, so only these are loaded. Owned by the App; the GUI
// context points at it.
struct ThemeFonts {
  struct Baked {
    Family family;
    float size_pt;
    ImFont* font = nullptr;
  };
  std::vector<Baked> baked;
};

// Installs fonts (scaled by the content scale), spacing and colours. Once, before drawing.
void setup_style(ThemeFonts& fonts, const FontFiles& files, float content_scale);

// The baked font nearest to a family and size (points). Never null after setup_style.
ImFont* font_for(Family family, float size_pt);

inline constexpr float kSliderWidth = 170.0f;

// ---- Widget styles ----
void heading_text(const char* text);
void caption_label(const std::string& text);  // drawn in capital letters
void hint_text(const char* text);
bool action_button(const char* text);
bool bold_button(const char* text, Rgb fill, Rgb text_colour, ImVec2 min_size);
bool chip_toggle(bool selected, const char* text);
void status_dot(Rgb colour);
void level_meter(float peak, float width);

// What the level meter paints for a linear peak: the colour and the filled fraction.
struct MeterFill {
  Rgb colour;
  float fraction;
};
MeterFill level_meter_fill(float peak);

}  // namespace vesperine
