/*
 * Fixed lookups from the record enums to operator-facing text, and from a quality choice to a
 * picture size. The texts are separate from the variant names in `EnumNames`, which the file
 * stores, so rewording one here leaves saved files readable. Each view points at a string literal
 * and stays valid for the whole run.
 */
#include "model/records.h"

namespace vesperine {

std::string_view font_label(Font f) {
  switch (f) {
    case Font::Serif: return "Playfair (serif)";
    case Font::Sans: return "Figtree";
    case Font::SansBold: return "Figtree bold";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new font has no label.
  return "";
}

std::string_view slide_layout_label(SlideLayout l) {
  switch (l) {
    case SlideLayout::Full: return "Over picture";
    case SlideLayout::LowerThird: return "Lower third";
    case SlideLayout::Cover: return "Full cover";
    case SlideLayout::Transparent: return "See-through";
    // C2 B7 is a middle dot in UTF-8. The space after it ends the hex escape, which would
    // otherwise absorb a following hex digit.
    case SlideLayout::SideLeft: return "Slide left \xC2\xB7 picture right";
    case SlideLayout::SideRight: return "Picture left \xC2\xB7 slide right";
  }
  return "";
}

std::string_view slide_layout_description(SlideLayout l) {
  switch (l) {
    case SlideLayout::Full: return "Full-screen text over a darkened camera or background";
    case SlideLayout::LowerThird: return "Text in a bar along the bottom; the camera stays visible";
    case SlideLayout::Cover: return "Text on its own background; the camera is hidden";
    case SlideLayout::Transparent: return "Full-screen text straight over the camera, nothing darkened";
    case SlideLayout::SideLeft: return "Slide on the left half, camera or screen on the right";
    case SlideLayout::SideRight: return "Camera or screen on the left, slide on the right half";
  }
  return "";
}

std::string_view lower_third_style_label(LowerThirdStyle s) {
  switch (s) {
    case LowerThirdStyle::Classic: return "Classic bar";
    case LowerThirdStyle::Clean: return "Clean card";
    case LowerThirdStyle::Banner: return "Full banner";
    case LowerThirdStyle::Minimal: return "Minimal line";
  }
  return "";
}

std::string_view anim_label(Anim a) {
  switch (a) {
    case Anim::Slide: return "Slide in";
    case Anim::Fade: return "Fade";
    case Anim::Wipe: return "Wipe";
    case Anim::Rise: return "Rise up";
  }
  return "";
}

CanvasSize quality_size(Quality q) {
  // Any value but Hd1080 gives 1280 x 720.
  return q == Quality::Hd1080 ? CanvasSize{1920, 1080} : CanvasSize{1280, 720};
}

}  // namespace vesperine
