#pragma once
// The main window's one look: fonts, spacing and the dark theme with the amber
// accent. The widgets drawn in it are in app/widgets/.

#include <imgui.h>

#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/widgets/palette.h"

namespace vesperine {

struct WidgetProbe;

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
  float scale = 0.0f;  // the content scale they were baked at
  // Set by tests only: every shared widget reports its label and rectangle here.
  WidgetProbe* probe = nullptr;
};

// The theme carried by the current GUI context (null before setup_style).
ThemeFonts* theme_fonts();

// Installs fonts (scaled by the content scale), spacing and colours. Once, before drawing.
// Fonts that prepare_theme_fonts put in this context at the same scale are taken over.
void setup_style(ThemeFonts& fonts, const FontFiles& files, float content_scale);

// The font half of setup_style alone, into the current context's atlas.
void add_theme_fonts(ThemeFonts& fonts, const FontFiles& files, float content_scale);
// The same, done ahead for the next setup_style in this context; `fonts` must
// outlive that call (UI thread only).
void prepare_theme_fonts(ThemeFonts& fonts, const FontFiles& files, float content_scale);

// Bakes the current context's font atlas (the glyphs, and the RGBA picture the
// renderer uploads at its first frame) on a thread of its own while start-up
// goes on; the work is the same, only off the path to the first frame. Nothing
// may use Dear ImGui from its start until finish() (or the destructor).
class FontAtlasBake {
 public:
  FontAtlasBake();
  ~FontAtlasBake() { finish(); }
  FontAtlasBake(const FontAtlasBake&) = delete;
  FontAtlasBake& operator=(const FontAtlasBake&) = delete;
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// The baked font nearest to a family and size (points). Never null after setup_style.
ImFont* font_for(Family family, float size_pt);

}  // namespace vesperine
