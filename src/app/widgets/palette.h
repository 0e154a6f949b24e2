#pragma once
// The main window's one palette. Every view takes its colours from here; a
// colour used by one widget only may stay beside it, but never a second white.

#include <imgui.h>

#include <cstdint>

namespace vesperine {

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
ImU32 to_imu32(Rgb c, std::uint8_t alpha = 255);
ImVec4 to_imvec4(Rgb c, float alpha = 1.0f);

namespace palette {
// Text
inline constexpr Rgb text{232, 233, 238};
inline constexpr Rgb muted{150, 155, 172};
inline constexpr Rgb white{255, 255, 255};
inline constexpr Rgb ink{16, 18, 28};  // dark text on amber
// Accents
inline constexpr Rgb amber{224, 178, 82};
inline constexpr Rgb green{61, 214, 140};
inline constexpr Rgb red{229, 72, 77};
inline constexpr Rgb deep_red{196, 46, 52};  // GO LIVE before the stream starts
inline constexpr Rgb pale{255, 240, 200};
inline constexpr Rgb pale_red{255, 170, 170};  // text on dark_red
inline constexpr Rgb dark_red{92, 30, 36};       // a muted sound pill
// Surfaces
inline constexpr Rgb panel{24, 27, 35};
inline constexpr Rgb bar{17, 19, 25};
inline constexpr Rgb card{33, 37, 48};
inline constexpr Rgb border{52, 57, 72};
inline constexpr Rgb selected_card{46, 51, 66};
inline constexpr Rgb selected_border{120, 96, 48};
inline constexpr Rgb slate{46, 51, 66};  // the top bar's plain big buttons
inline constexpr Rgb selection{120, 96, 48};
inline constexpr Rgb help_box{58, 46, 26};
inline constexpr Rgb meter_track{10, 11, 15};
inline constexpr Rgb backdrop{12, 13, 18};  // title bars, scroll tracks, the dimming behind a dialog
// Chips
inline constexpr Rgb chip_dark_text{16, 18, 28};
inline constexpr Rgb chip_light_text{190, 194, 208};
inline constexpr Rgb chip_fill{45, 50, 64};
inline constexpr Rgb chip_hover{60, 66, 84};
}  // namespace palette

}  // namespace vesperine
