/*
 * Draws the entries of an already open combo box for a look setting and writes a clicked entry
 * straight into the caller's value. The font and transition lists share one loop that takes an
 * order and a naming function, while the layout list has its own because it adds a hover
 * description to each entry. A click on the entry already chosen writes nothing.
 */
#include "ui_graphics/choice_lists.h"

#include <array>

#include "app/widgets/widgets.h"

namespace vesperine {

namespace {
template <class E, std::size_t N>
void plain_choices(E& value, const std::array<E, N>& order, std::string (*name)(E)) {
  for (E v : order) {
    const bool chosen = value == v;
    if (selectable(name(v).c_str(), chosen) && !chosen) value = v;
  }
}
}  // namespace

std::string font_name(Font font) { return std::string(font_label(font)); }
std::string layout_name(SlideLayout layout) { return std::string(slide_layout_label(layout)); }
std::string transition_name(Transition t) {
  constexpr std::array<const char*, 5> kNames{"Cut", "Fade", "Push", "Rise", "Wipe"};
  const auto i = static_cast<std::size_t>(t);
  // A value past the table reads as Fade: 7 is not below 5, so index 1 is taken.
  return kNames[i < kNames.size() ? i : 1];
}

void layout_choices(SlideLayout& layout) {
  // Offered in the picker's order, which is not the order of the variants.
  for (SlideLayout l : kSlideLayoutPickerOrder) {
    const bool chosen = layout == l;
    if (selectable(layout_name(l).c_str(), chosen) && !chosen) layout = l;
    hover_text(std::string(slide_layout_description(l)));
  }
}

void font_choices(Font& font) {
  plain_choices(font, std::array{Font::Serif, Font::Sans, Font::SansBold}, &font_name);
}

void transition_choices(Transition& transition) {
  plain_choices(transition,
                std::array{Transition::Cut, Transition::Fade, Transition::Push, Transition::Rise, Transition::Wipe},
                &transition_name);
}

}  // namespace vesperine
